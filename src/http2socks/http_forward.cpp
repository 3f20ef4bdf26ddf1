#include "http2socks/http_forward.h"

#include <exception>

#include <boost/asio/cancellation_type.hpp>
#include <boost/asio/error.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/beast/core/string.hpp>
#include <boost/beast/http/empty_body.hpp>
#include <boost/beast/http/read.hpp>
#include <boost/beast/http/write.hpp>

#include "base/as_tuple.h"
#include "base/log.h"
#include "base/side_by_side.h"
#include "http2socks/http_front_error.h"
#include "http2socks/http_message_stream.h"

namespace quorvan {
namespace {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
using boost::system::error_code;

bool ExpectsContinue(const RequestParser& parser) {
  const auto& head = parser.get();
  return head.version() >= 11 && !parser.is_done() && beast::iequals(head[http::field::expect], "100-continue");
}

// The client waits for this before it sends the body.
asio::awaitable<error_code> WriteContinue(asio::ip::tcp::socket& client) {
  http::response<http::empty_body> interim{http::status::continue_, 11};
  auto [error, written] = co_await http::async_write(client, interim, kAsTuple);
  co_return error;
}

bool IsInterim(unsigned status) { return status >= 100 && status < 200 && status != 101; }

asio::awaitable<boost::system::result<std::unique_ptr<ResponseParser>>> ReadFinalResponseHead(
    UpstreamStream& upstream, HttpReadBuffer& buffer, bool answers_head_request) {
  for (;;) {
    auto parser = std::make_unique<ResponseParser>();
    parser->body_limit(boost::none);
    parser->skip(answers_head_request);
    auto [error, read] = co_await http::async_read_header(upstream, buffer, *parser, kAsTuple);
    if (error) co_return error;
    if (!IsInterim(parser->get().result_int())) co_return parser;
  }
}

asio::awaitable<ExchangeEnd> RelayResponse(ClientRequest& request, UpstreamStream& upstream) {
  auto& buffers = request.buffers;
  bool answers_head_request = request.parser.get().method() == http::verb::head;
  auto parser = co_await ReadFinalResponseHead(upstream, buffers.upstream_read, answers_head_request);
  if (!parser) co_return ExchangeEnd{HttpFrontError::ServiceFailed};
  const auto& response = (*parser)->get();
  bool reusable = response.keep_alive() && !response.need_eof();
  auto streamed = co_await StreamMessage(upstream, buffers.upstream_read, **parser, request.client,
                                         std::span<char>(buffers.response_chunk));
  // An abort is the upload's failure stopping this direction, not the destination's.
  if (streamed.read_error && streamed.read_error != asio::error::operation_aborted) {
    QUORVAN_LOG(Error, log::kHttpTarget, "Connection failed: {}", ErrorDebugText(streamed.read_error));
  }
  if (streamed.read_error) co_return ExchangeEnd{};
  co_return ExchangeEnd{streamed.write_error, reusable};
}

// How the end of one direction decides about the other: once the response is
// over (or has failed) the rest of the upload is moot, and a client gone
// mid-body would leave the destination waiting for the rest.
struct StopTheOtherDirection {
  asio::cancellation_type operator()(const std::exception_ptr& failure, const MessageStreamResult& sent) const {
    return failure || sent.read_error ? asio::cancellation_type::terminal : asio::cancellation_type::none;
  }
  asio::cancellation_type operator()(const std::exception_ptr&, const ExchangeEnd&) const {
    return asio::cancellation_type::terminal;
  }
};

}  // namespace

asio::awaitable<ExchangeEnd> ForwardRequest(UpstreamStream& upstream, ClientRequest& request) {
  if (ExpectsContinue(request.parser)) {
    if (auto error = co_await WriteContinue(request.client)) co_return ExchangeEnd{error};
  }
  request.buffers.upstream_read.clear();
  auto [first, sent, relayed] =
      co_await RunSideBySide(StreamMessage(request.client, request.buffers.client_read, request.parser, upstream,
                                           std::span<char>(request.buffers.request_chunk)),
                             RelayResponse(request, upstream), StopTheOtherDirection{});
  const bool client_failed = first == 0 && (sent.failure || sent.value.read_error);
  if (client_failed || relayed.failure) co_return ExchangeEnd{HttpFrontError::ServiceFailed};
  ExchangeEnd& end = relayed.value;
  // A body left partly unread would be taken for the next request.
  end.keep_open = end.keep_open && request.parser.is_done() && request.parser.get().keep_alive();
  co_return end;
}

}  // namespace quorvan
