#include "socks5/stream_io.h"

#include <array>
#include <exception>
#include <optional>
#include <string>
#include <utility>

#include <gtest/gtest.h>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/error.hpp>
#include <boost/asio/io_context.hpp>

#include "codec_test_support.h"
#include "memory_streams.h"
#include "socks5/server_messages.h"

namespace quorvan::socks5::codec_test {
namespace {

using test::PiecewiseReadStream;

// `bytes` at most `piece` at a time, then `end`.
PiecewiseReadStream StreamOf(boost::asio::io_context& context, const Bytes& bytes, std::size_t piece,
                             boost::system::error_code end = boost::asio::error::eof) {
  PiecewiseReadStream stream(context.get_executor(), end);
  stream.AddSplit(bytes, piece);
  return stream;
}

using ReadFunction = boost::asio::awaitable<boost::system::result<std::size_t>> (*)(PiecewiseReadStream&,
                                                                                    MessageBuffer&, Parser);

boost::system::result<std::size_t> RunRead(boost::asio::io_context& context, ReadFunction read,
                                           PiecewiseReadStream& stream, MessageBuffer& buffer, Parser parser) {
  std::optional<boost::system::result<std::size_t>> outcome;
  boost::asio::co_spawn(context, read(stream, buffer, std::move(parser)),
                        [&](std::exception_ptr failure, boost::system::result<std::size_t> result) {
                          if (failure) std::rethrow_exception(failure);
                          outcome = std::move(result);
                        });
  context.restart();
  context.run();
  EXPECT_TRUE(outcome.has_value());
  return outcome.value_or(make_error_code(Error::NeedMore));
}

const Bytes kGreeting = {
    0x05,  // VER
    0x01,  // NMETHODS
    0x00,  // NO AUTHENTICATION REQUIRED
};

const Bytes kRequest = {
    0x05, 0x01, 0x00,        // VER CMD: CONNECT, RSV
    0x01,                    // ATYP: IPv4
    0x7F, 0x00, 0x00, 0x01,  // DST.ADDR 127.0.0.1
    0x00, 0x50,              // DST.PORT 80
};

const Bytes kClientData = {'G', 'E', 'T', ' ', '/'};

TEST(Socks5ReadMessageTest, PipelinedMessagesSurviveAnyChunking) {
  // A client may send greeting, request and data in one segment or byte by
  // byte; either way each message is read whole and no data byte is lost.
  for (const std::size_t chunk : std::to_array<std::size_t>({1, 2, 3, 4, 11, 512})) {
    SCOPED_TRACE("chunk " + std::to_string(chunk));
    boost::asio::io_context context;
    PiecewiseReadStream stream = StreamOf(context, Concat({kGreeting, kRequest, kClientData}), chunk);
    MessageBuffer buffer;

    Greeting greeting;
    EXPECT_EQ(Describe(RunRead(context, ReadMessage, stream, buffer,
                               [&](auto bytes) { return ParseGreeting(bytes, greeting); })),
              Describe(kGreeting.size()));
    EXPECT_TRUE(greeting.Offers(kMethodNoAuth));

    Request request;
    EXPECT_EQ(Describe(RunRead(context, ReadMessage, stream, buffer,
                               [&](auto bytes) { return ParseRequest(bytes, request); })),
              Describe(kRequest.size()));
    EXPECT_EQ(request.destination.ToString(), "127.0.0.1:80");

    const auto remaining = buffer.Remaining();
    EXPECT_EQ(Concat({Bytes(remaining.begin(), remaining.end()), stream.Unread()}), kClientData);
  }
}

TEST(Socks5ReadMessageTest, ParsesBufferedBytesBeforeReadingAgain) {
  boost::asio::io_context context;
  PiecewiseReadStream stream = StreamOf(context, Concat({kGreeting, kRequest}), 512);
  MessageBuffer buffer;
  Greeting greeting;
  Request request;
  ASSERT_TRUE(
      RunRead(context, ReadMessage, stream, buffer, [&](auto bytes) { return ParseGreeting(bytes, greeting); }));
  ASSERT_TRUE(RunRead(context, ReadMessage, stream, buffer, [&](auto bytes) { return ParseRequest(bytes, request); }));
  EXPECT_EQ(stream.Reads(), 1u);
  EXPECT_TRUE(buffer.Remaining().empty());
}

TEST(Socks5ReadMessageTest, ExactReadLeavesTheFollowingBytesInTheStream) {
  boost::asio::io_context context;
  PiecewiseReadStream stream = StreamOf(context, Concat({kRequest, kClientData}), 512);
  MessageBuffer buffer;
  Request request;
  EXPECT_EQ(Describe(RunRead(context, ReadMessageExact, stream, buffer,
                             [&](auto bytes) { return ParseRequest(bytes, request); })),
            Describe(kRequest.size()));
  EXPECT_TRUE(buffer.Remaining().empty());
  EXPECT_EQ(stream.Unread(), kClientData);
}

struct FailedReadCase {
  const char* name;
  Bytes bytes;
  boost::system::error_code end;
  std::string text;
};

TEST(Socks5ReadMessageTest, ReportsAStreamThatEndsOrFailsEarly) {
  const auto cases = std::to_array<FailedReadCase>({
      {"closed before any byte",
       {},
       boost::asio::error::eof,
       "connection closed before a whole SOCKS5 message arrived"},
      {"closed inside the request", Bytes(kRequest.begin(), kRequest.end() - 1), boost::asio::error::eof,
       "connection closed before a whole SOCKS5 message arrived"},
      {"reset inside the request", Bytes(kRequest.begin(), kRequest.begin() + 4), boost::asio::error::connection_reset,
       boost::system::error_code(boost::asio::error::connection_reset).message()},
      {"malformed request stops reading", {0x05, 0x09, 0x00, 0x01}, boost::asio::error::eof, "unknown SOCKS5 command"},
  });
  for (std::size_t i = 0; i < cases.size(); ++i) {
    SCOPED_TRACE(CaseLabel(i, cases[i].name));
    boost::asio::io_context context;
    PiecewiseReadStream stream = StreamOf(context, cases[i].bytes, 1, cases[i].end);
    MessageBuffer buffer;
    Request request;
    const auto result =
        RunRead(context, ReadMessage, stream, buffer, [&](auto bytes) { return ParseRequest(bytes, request); });
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().message(), cases[i].text);
  }
}

TEST(Socks5ReadMessageTest, AParserThatNeverFinishesCannotOverrunTheBuffer) {
  boost::asio::io_context context;
  PiecewiseReadStream stream = StreamOf(context, Bytes(2 * MessageBuffer::kCapacity, 0x05), 100);
  MessageBuffer buffer;
  const auto result = RunRead(context, ReadMessage, stream, buffer,
                              [](auto) -> boost::system::result<std::size_t> { return Error::NeedMore; });
  EXPECT_EQ(Describe(result), Describe(make_error_code(Error::MessageTooLong)));
  EXPECT_EQ(buffer.Remaining().size(), MessageBuffer::kCapacity);
}

}  // namespace
}  // namespace quorvan::socks5::codec_test
