/*
 * Sends one request to its upstream and reads back the head of the final response. ForwardRequest
 * answers an expected 100-continue, streams the request, then lets ReadFinalResponseHead skip
 * interim heads. The response body is left unread for the caller.
 */
#include "http_forward.h"

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/beast/core/string.hpp>
#include <boost/beast/http/empty_body.hpp>
#include <boost/beast/http/read.hpp>
#include <boost/beast/http/write.hpp>

#include "http_message_stream.h"

namespace quorvan {
namespace {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
using boost::system::error_code;

constexpr auto kAsResult = asio::as_tuple(asio::use_awaitable);

bool ExpectsContinue(const RequestParser& parser) {
  const auto& head = parser.get();
  // A finished parser has no body left to wait for, and a version 10 client is not sent interim
  // responses.
  return head.version() >= 11 && !parser.is_done() && beast::iequals(head[http::field::expect], "100-continue");
}

// The client waits for this before it sends the body.
asio::awaitable<error_code> WriteContinue(asio::ip::tcp::socket& client) {
  http::response<http::empty_body> interim{http::status::continue_, 11};
  auto [error, written] = co_await http::async_write(client, interim, kAsResult);
  co_return error;
}

// 101 counts as final because the connection changes protocol after it.
bool IsInterim(unsigned status) { return status >= 100 && status < 200 && status != 101; }

asio::awaitable<boost::system::result<std::unique_ptr<ResponseParser>>> ReadFinalResponseHead(
    UpstreamStream& upstream, HttpReadBuffer& buffer, bool answers_head_request) {
  for (;;) {
    // A parser handles a single message, so each round needs a new one; the buffer is kept, as it
    // may already hold the start of the next head.
    auto parser = std::make_unique<ResponseParser>();
    // Lifts the library's default body limit, which would fail a large response.
    parser->body_limit(boost::none);
    // An answer to HEAD may state a Content-Length yet has no body; without this the parser would
    // wait for one. It must be set before the head is read.
    parser->skip(answers_head_request);
    auto [error, read] = co_await http::async_read_header(upstream, buffer, *parser, kAsResult);
    if (error) co_return error;
    if (!IsInterim(parser->get().result_int())) co_return parser;
  }
}

}  // namespace

asio::awaitable<boost::system::result<ForwardedResponse>> ForwardRequest(std::unique_ptr<UpstreamStream> upstream,
                                                                         ClientRequest& request) {
  auto& buffers = request.buffers;
  // Has to precede the streaming, which would otherwise wait for a body that the client is still
  // holding back.
  if (ExpectsContinue(request.parser)) {
    if (auto error = co_await WriteContinue(request.client)) co_return error;
  }
  auto sent = co_await StreamMessage(request.client, buffers.client_read, request.parser, *upstream,
                                     std::span<char>(buffers.body_chunk));
  if (sent.read_error) co_return sent.read_error;
  if (sent.write_error) co_return sent.write_error;

  // Bytes left in this buffer from earlier use would be parsed as the start of this response.
  buffers.upstream_read.clear();
  bool answers_head_request = request.parser.get().method() == http::verb::head;
  auto response = co_await ReadFinalResponseHead(*upstream, buffers.upstream_read, answers_head_request);
  if (!response) co_return response.error();
  co_return ForwardedResponse{std::move(upstream), std::move(*response)};
}

}  // namespace quorvan
