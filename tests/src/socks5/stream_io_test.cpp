/*
 * Runs the coroutines ReadMessage and ReadMessageExact against an in-memory stream that hands out
 * scripted bytes in chunks. The parser passed in decides when a message is whole; RunRead drives
 * one such read to its end on the test's own thread and returns the consumed count or the error.
 * Stream and MessageBuffer belong to the test and outlive a single read, so bytes fetched too
 * early by one read are there for the next. Besides the results, the tests check where the
 * leftover bytes are: in the buffer or still in the stream.
 */
#include "socks5/stream_io.h"

#include <algorithm>
#include <array>
#include <exception>
#include <optional>
#include <string>
#include <utility>

#include <gtest/gtest.h>
#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/async_result.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/post.hpp>

#include "codec_test_support.h"
#include "socks5/server_messages.h"

namespace quorvan::socks5::codec_test {
namespace {

// Hands out its bytes at most `chunk` at a time, then fails every read with
// `end`, as a peer that closes (eof) or resets the connection.
class ScriptedReadStream {
 public:
  using executor_type = boost::asio::any_io_executor;

  // `chunk` must be above zero, because a read that yields no bytes reports `end`.
  ScriptedReadStream(executor_type executor, Bytes bytes, std::size_t chunk,
                     boost::system::error_code end = boost::asio::error::eof)
      : executor_(std::move(executor)), bytes_(std::move(bytes)), chunk_(chunk), end_(end) {}

  executor_type get_executor() const { return executor_; }

  template <typename MutableBuffers, typename Token>
  auto async_read_some(const MutableBuffers& buffers, Token&& token) {
    // The lambda keeps `this` and a copy of the buffer sequence, so the stream and the memory
    // behind the buffers must stay alive until the handler has run.
    return boost::asio::async_initiate<Token, void(boost::system::error_code, std::size_t)>(
        [this, buffers](auto handler) {
          ++reads_;
          // The smallest of three limits wins: with chunk 4, 3 bytes left and room for 512, the
          // read yields 3. `offset_` grows only by this count, so it stays within the size and the
          // subtraction cannot wrap.
          const std::size_t count = std::min({chunk_, bytes_.size() - offset_, boost::asio::buffer_size(buffers)});
          boost::asio::buffer_copy(buffers, boost::asio::buffer(bytes_.data() + offset_, count));
          offset_ += count;
          const boost::system::error_code error = count == 0 ? end_ : boost::system::error_code{};
          // Posted rather than called directly, because an Asio operation must not run its handler
          // inside the call that starts it. The handler may be move-only, hence the moves and the
          // mutable lambda.
          boost::asio::post(
              executor_, [handler = std::move(handler), error, count]() mutable { std::move(handler)(error, count); });
        },
        token);
  }

  std::size_t reads() const { return reads_; }
  // Bytes that no read has handed out yet; those already waiting in a MessageBuffer are not among
  // them.
  Bytes Unread() const { return Bytes(bytes_.begin() + static_cast<std::ptrdiff_t>(offset_), bytes_.end()); }

 private:
  executor_type executor_;
  Bytes bytes_;
  std::size_t chunk_;
  boost::system::error_code end_;
  std::size_t offset_ = 0;
  std::size_t reads_ = 0;
};

using ReadFunction = boost::asio::awaitable<boost::system::result<std::size_t>> (*)(ScriptedReadStream&, MessageBuffer&,
                                                                                    Parser);

// Starts the coroutine and runs the context until no work is left. The parsers capture the test's
// locals by reference, which holds because this call returns only after the run.
boost::system::result<std::size_t> RunRead(boost::asio::io_context& context, ReadFunction read,
                                           ScriptedReadStream& stream, MessageBuffer& buffer, Parser parser) {
  // Stays empty if the coroutine does not finish, for example when it waits for a handler that is
  // not called.
  std::optional<boost::system::result<std::size_t>> outcome;
  boost::asio::co_spawn(context, read(stream, buffer, std::move(parser)),
                        [&](std::exception_ptr failure, boost::system::result<std::size_t> result) {
                          // Thrown from the completion handler, the exception leaves through
                          // context.run() below and reaches the test.
                          if (failure) std::rethrow_exception(failure);
                          outcome = std::move(result);
                        });
  // An io_context that ran out of work is stopped, and a further run() would return at once.
  // Without the restart, the second read in a test would do nothing.
  context.restart();
  context.run();
  EXPECT_TRUE(outcome.has_value());
  // EXPECT_TRUE records the failure but goes on, so an empty outcome still needs some value to
  // return.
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
    // The stream holds 3 + 10 + 5 = 18 bytes. Chunks of 4 run one byte past the greeting into the
    // request, 11 splits the request, and 512 delivers all of it at once.
    ScriptedReadStream stream(context.get_executor(), Concat({kGreeting, kRequest, kClientData}), chunk);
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
    // Buffered bytes arrived earlier, so they come first. How the five data bytes are divided
    // depends on the chunk, but joined they must be complete and in order.
    EXPECT_EQ(Concat({Bytes(remaining.begin(), remaining.end()), stream.Unread()}), kClientData);
  }
}

TEST(Socks5ReadMessageTest, ParsesBufferedBytesBeforeReadingAgain) {
  boost::asio::io_context context;
  ScriptedReadStream stream(context.get_executor(), Concat({kGreeting, kRequest}), 512);
  MessageBuffer buffer;
  Greeting greeting;
  Request request;
  ASSERT_TRUE(
      RunRead(context, ReadMessage, stream, buffer, [&](auto bytes) { return ParseGreeting(bytes, greeting); }));
  ASSERT_TRUE(RunRead(context, ReadMessage, stream, buffer, [&](auto bytes) { return ParseRequest(bytes, request); }));
  // The first read brings all 13 bytes. A second one would mean that the stream was asked while a
  // whole request lay in the buffer, which on a live connection could wait forever.
  EXPECT_EQ(stream.reads(), 1u);
  EXPECT_TRUE(buffer.Remaining().empty());
}

TEST(Socks5ReadMessageTest, ExactReadLeavesTheFollowingBytesInTheStream) {
  boost::asio::io_context context;
  // With a chunk of 512 the stream would give up everything at once, so only the size of the
  // buffers that the reader passes in can keep the client data out.
  ScriptedReadStream stream(context.get_executor(), Concat({kRequest, kClientData}), 512);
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

// An early eof is reported with a text of its own, while a reset keeps the system's message. That
// message differs between platforms, so its row computes the text instead of spelling it out.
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
    // One byte per read makes the message grow in the smallest steps. In the last row the unknown
    // command must be the reported error, not the eof behind it.
    ScriptedReadStream stream(context.get_executor(), cases[i].bytes, 1, cases[i].end);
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
  // Twice the capacity, so that the buffer fills up before the stream ends; otherwise eof would be
  // the error seen.
  ScriptedReadStream stream(context.get_executor(), Bytes(2 * MessageBuffer::kCapacity, 0x05), 100);
  MessageBuffer buffer;
  const auto result = RunRead(context, ReadMessage, stream, buffer,
                              [](auto) -> boost::system::result<std::size_t> { return Error::NeedMore; });
  EXPECT_EQ(Describe(result), Describe(make_error_code(Error::MessageTooLong)));
  // The buffer is filled to its last byte, and nothing counts as consumed, since the parser did
  // not accept a message.
  EXPECT_EQ(buffer.Remaining().size(), MessageBuffer::kCapacity);
}

}  // namespace
}  // namespace quorvan::socks5::codec_test
