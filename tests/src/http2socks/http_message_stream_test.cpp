// Streaming one HTTP message through, fed in exactly the pieces each case
// names: a peer's segments may split a chunked body anywhere.
#include "http2socks/http_message_stream.h"

#include <array>
#include <exception>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/beast/http/read.hpp>

#include "base/as_tuple.h"
#include "http2socks/http_exchange.h"
#include "memory_streams.h"

namespace quorvan {
namespace {

namespace asio = boost::asio;
namespace http = boost::beast::http;
using test::CollectingWriteStream;
using test::PiecewiseReadStream;

constexpr std::string_view kRequestHead = "POST http://origin.test/ HTTP/1.1\r\nTransfer-Encoding: chunked\r\n\r\n";
constexpr std::string_view kResponseHead = "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n";

// What StreamMessage writes of `head` arriving alone, then `body` in its
// pieces, or the text of the error that stopped it.
template <typename Parser>
std::string Forwarded(std::string_view head, const std::vector<std::string_view>& body) {
  asio::io_context context;
  PiecewiseReadStream input(context.get_executor());
  input.Add(head);
  for (std::string_view piece : body) input.Add(piece);
  CollectingWriteStream output(context.get_executor());
  HttpReadBuffer buffer{kHttpReadBufferLimit};
  std::array<char, kHttpBodyChunkSize> chunk;
  Parser parser;

  std::optional<MessageStreamResult> result;
  auto stream = [&]() -> asio::awaitable<MessageStreamResult> {
    auto [error, read] = co_await http::async_read_header(input, buffer, parser, kAsTuple);
    if (error) co_return ReadFailure(error);
    co_return co_await StreamMessage(input, buffer, parser, output, std::span<char>(chunk));
  };
  asio::co_spawn(context, stream(), [&](std::exception_ptr failure, MessageStreamResult end) {
    if (failure) std::rethrow_exception(failure);
    result = end;
  });
  context.run();
  if (!result) return "did not finish";
  if (result->read_error) return "read error: " + result->read_error.message();
  if (result->write_error) return "write error: " + result->write_error.message();
  return output.Written();
}

struct SplitBody {
  std::vector<std::string_view> pieces;
  std::string_view forwarded;  // behind the head
};

TEST(StreamMessageTest, ChunkedBodySplitAnywhereIsForwardedWhole) {
  const auto cases = std::to_array<SplitBody>({
      // The last chunk's size line, then its final CRLF a byte at a time.
      {{"0\r\n", "\r", "\n"}, "0\r\n\r\n"},
      {{"0", "\r", "\n", "\r", "\n"}, "0\r\n\r\n"},
      {{"0\r\n\r", "\n"}, "0\r\n\r\n"},
      {{"0\r\n\r\n"}, "0\r\n\r\n"},
      // A data chunk goes on re-chunked, piece by piece as it arrives.
      {{"5\r\nhe", "llo\r\n0\r\n", "\r", "\n"}, "2\r\nhe\r\n3\r\nllo\r\n0\r\n\r\n"},
  });
  for (std::size_t i = 0; i < cases.size(); ++i) {
    SCOPED_TRACE(testing::Message() << "case " << i);
    const std::string request = std::string(kRequestHead) + std::string(cases[i].forwarded);
    EXPECT_EQ(Forwarded<RequestParser>(kRequestHead, cases[i].pieces), request);
    const std::string response = std::string(kResponseHead) + std::string(cases[i].forwarded);
    EXPECT_EQ(Forwarded<ResponseParser>(kResponseHead, cases[i].pieces), response);
  }
}

TEST(StreamMessageTest, ChunkedBodyCutAfterTheLastChunkSizeLineIsAPartialMessage) {
  EXPECT_EQ(Forwarded<RequestParser>(kRequestHead, {"0\r\n", "\r"}),
            "read error: " + boost::system::error_code(http::error::partial_message).message());
}

}  // namespace
}  // namespace quorvan
