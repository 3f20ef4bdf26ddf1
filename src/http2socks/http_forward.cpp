#include "http2socks/http_forward.h"

#include <exception>
#include <string>

#include <fmt/format.h>

#include <boost/asio/cancellation_type.hpp>
#include <boost/asio/error.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/beast/http/empty_body.hpp>
#include <boost/beast/http/read.hpp>
#include <boost/beast/http/write.hpp>

#include "base/as_tuple.h"
#include "base/ascii_case.h"
#include "base/error_text.h"
#include "base/log.h"
#include "base/side_by_side.h"
#include "base/wait_bounds.h"
#include "http2socks/http_framing.h"
#include "http2socks/http_front_error.h"
#include "http2socks/http_head_rules.h"
#include "http2socks/http_local_response.h"
#include "http2socks/http_message_stream.h"

namespace quorvan {
namespace {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
using boost::system::error_code;

bool ExpectsContinue(const RequestParser& parser) {
  const auto& head = parser.get();
  return head.version() >= kHttp11 && !parser.is_done() &&
         EqualsIgnoringAsciiCase(head[http::field::expect], "100-continue");
}

// The client waits for this before it sends the body.
asio::awaitable<error_code> WriteContinue(asio::ip::tcp::socket& client) {
  http::response<http::empty_body> interim{http::status::continue_, kHttp11};
  auto [error, written] = co_await http::async_write(client, interim, kAsTuple);
  co_return error;
}

bool IsInterim(unsigned status) { return status >= 100 && status < 200 && status != 101; }

// The reason a response head could not be used, for the 502 and the record.
error_code ResponseHeadFault(const error_code& error) {
  if (error == http::error::end_of_stream || error == http::error::partial_message) {
    return HttpFrontError::OriginClosedEarly;
  }
  if (IsHeadTooLong(error)) return HttpFrontError::ResponseHeadTooLarge;
  return error;
}

asio::awaitable<boost::system::result<std::unique_ptr<ResponseParser>>> ReadFinalResponseHead(
    UpstreamStream& upstream, HttpReadBuffer& buffer, bool answers_head_request) {
  for (;;) {
    auto parser = std::make_unique<ResponseParser>();
    ApplyParserLimits(*parser);
    parser->skip(answers_head_request);
    auto [error, read] = co_await http::async_read_header(upstream, buffer, *parser, kAsTuple);
    if (error) co_return ResponseHeadFault(error);
    if (auto framing = CheckFraming(parser->get())) co_return framing;
    if (!IsInterim(parser->get().result_int())) co_return parser;
  }
}

// No part of the response has reached the client yet, so it learns why.
asio::awaitable<ExchangeEnd> AnswerBadResponseHead(ClientRequest& request, const error_code& fault) {
  std::string detail = fmt::format("{}: {}", request.target.Destination().ToString(), ErrorText(fault));
  auto answer = MakeGatewayFailure(fault, detail, request.parser.get().version());
  co_await http::async_write(request.client, answer, kAsTuple);
  co_return ExchangeEnd{HttpFrontError::ServiceFailed, false, std::move(detail)};
}

asio::awaitable<ExchangeEnd> RelayResponse(ClientRequest& request, UpstreamStream& upstream) {
  auto& buffers = request.buffers;
  bool answers_head_request = request.parser.get().method() == http::verb::head;
  auto parser = co_await ReadFinalResponseHead(upstream, buffers.upstream_read, answers_head_request);
  if (!parser) co_return co_await AnswerBadResponseHead(request, parser.error());
  auto& response = (*parser)->get();
  SettleContentLength(response, (*parser)->content_length());
  bool reusable = response.keep_alive() && !response.need_eof();
  auto streamed = co_await StreamMessage(upstream, buffers.upstream_read, **parser, request.client,
                                         std::span<char>(buffers.response_chunk), TrafficCounter::BytesToClients);
  // An abort is the upload's failure stopping this direction, not the destination's.
  if (streamed.read_error && streamed.read_error != asio::error::operation_aborted) {
    QUORVAN_LOG(Error, log::kHttpTarget, "Connection failed: {} (from {})", ErrorDebugText(streamed.read_error),
                request.target.Destination().ToString());
  }
  if (streamed.read_error) co_return ExchangeEnd{};
  co_return ExchangeEnd{streamed.write_error, reusable};
}

// The request goes out whole; then, until the response is over, a client
// that leaves ends the wait for the origin and frees the upstream connection.
asio::awaitable<MessageStreamResult> SendRequest(ClientRequest& request, UpstreamStream& upstream) {
  auto sent = co_await StreamMessage(request.client, request.buffers.client_read, request.parser, upstream,
                                     std::span<char>(request.buffers.request_chunk), TrafficCounter::BytesFromClients);
  if (sent.read_error || sent.write_error) co_return sent;
  if (co_await WaitForPeerClose(request.client)) co_return ReadFailure(HttpFrontError::ClientLeft);
  co_return sent;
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
  if (request.target.without_userinfo) request.parser.get().target(*request.target.without_userinfo);
  if (ExpectsContinue(request.parser)) {
    if (auto error = co_await WriteContinue(request.client)) co_return ExchangeEnd{error};
  }
  request.buffers.upstream_read.clear();
  auto [first, sent, relayed] =
      co_await RunSideBySide(SendRequest(request, upstream), RelayResponse(request, upstream), StopTheOtherDirection{});
  // A client that left wants nothing more; its connection just ends.
  if (first == 0 && sent.value.read_error == HttpFrontError::ClientLeft) co_return ExchangeEnd{};
  if (first == 0 && sent.value.read_error) {
    co_return ExchangeEnd{HttpFrontError::ServiceFailed, false,
                          fmt::format("{}: request from the client: {}", request.target.Destination().ToString(),
                                      ErrorText(sent.value.read_error))};
  }
  // The upload cancelled because the response was over may end in an exception.
  const bool send_threw = first == 0 && sent.failure;
  if (send_threw || relayed.failure) co_return ExchangeEnd{HttpFrontError::ServiceFailed};
  ExchangeEnd& end = relayed.value;
  // A body left partly unread would be taken for the next request.
  end.keep_open = end.keep_open && request.parser.is_done() && request.parser.get().keep_alive();
  co_return end;
}

}  // namespace quorvan
