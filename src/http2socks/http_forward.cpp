#include "http2socks/http_forward.h"

#include <cstddef>
#include <exception>
#include <memory>
#include <string>

#include <fmt/format.h>

#include <boost/asio/cancellation_type.hpp>
#include <boost/asio/error.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/beast/http/read.hpp>
#include <boost/beast/http/serializer.hpp>
#include <boost/beast/http/write.hpp>

#include "base/as_tuple.h"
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

// What the two directions of one exchange tell each other; both run on the
// connection's one thread.
struct ExchangeProgress {
  // The client has nothing, or only whole interim heads: an answer of the
  // front's own can still be its final response.
  bool client_between_messages = true;
  bool request_sent = false;
  bool switched_protocols = false;
};

// The error text names the bound.
static_assert(kMaxInterimResponses == 32);

bool IsInterim(unsigned status) { return status >= 100 && status < 200 && status != 101; }

// RFC 9110 §7.8: a server switches only to a protocol the request's Upgrade
// names, and ignores Upgrade in an HTTP/1.0 request.
bool AsksForUpgrade(const http::request_header<>& head) {
  return head.version() >= kHttp11 && head.count(http::field::upgrade) > 0;
}

// The reason a response head could not be used, for the 502 and the record.
error_code ResponseHeadFault(const error_code& error) {
  if (error == http::error::end_of_stream || error == http::error::partial_message) {
    return HttpFrontError::OriginClosedEarly;
  }
  if (IsHeadTooLong(error)) return HttpFrontError::ResponseHeadTooLarge;
  return error;
}

// A parse error in the body the client sent, rather than the client leaving.
bool IsMalformedMessage(const error_code& error) {
  return error.category() == make_error_code(http::error::bad_target).category() &&
         error != http::error::partial_message && error != http::error::end_of_stream;
}

asio::awaitable<boost::system::result<std::unique_ptr<ResponseParser>>> ReadResponseHead(UpstreamStream& upstream,
                                                                                         HttpReadBuffer& buffer,
                                                                                         bool answers_head_request) {
  auto parser = std::make_unique<ResponseParser>();
  ApplyParserLimits(*parser);
  parser->skip(answers_head_request);
  auto [error, read] = co_await http::async_read_header(upstream, buffer, *parser, kAsTuple);
  if (error) co_return ResponseHeadFault(error);
  if (auto framing = CheckFraming(parser->get())) co_return framing;
  co_return parser;
}

// A head without a body (an interim response, a 101), as it was received.
asio::awaitable<error_code> WriteBodilessHead(asio::ip::tcp::socket& client, ResponseParser& parser) {
  http::serializer<false, http::buffer_body> serializer{parser.get()};
  co_return (co_await WriteHeadWith(client, serializer, {}, TrafficCounter::BytesToClients)).write_error;
}

// The head of the final response, after the interim ones; those go on to a
// client that can take them (RFC 9110 §15.2: never to HTTP/1.0).
asio::awaitable<boost::system::result<std::unique_ptr<ResponseParser>>> ReadFinalResponseHead(
    ClientRequest& request, UpstreamStream& upstream, ExchangeProgress& progress) {
  const auto& request_head = request.parser.get();
  const bool answers_head_request = request_head.method() == http::verb::head;
  for (std::size_t interim = 0;; ++interim) {
    auto head = co_await ReadResponseHead(upstream, request.buffers.upstream_read, answers_head_request);
    if (!head) co_return head;
    const unsigned status = (*head)->get().result_int();
    if (status == 101 && !AsksForUpgrade(request_head)) co_return HttpFrontError::UnrequestedUpgrade;
    if (!IsInterim(status)) co_return head;
    if (interim == kMaxInterimResponses) co_return HttpFrontError::TooManyInterimResponses;
    if (request_head.version() < kHttp11) continue;
    progress.client_between_messages = false;
    if (auto error = co_await WriteBodilessHead(request.client, **head)) co_return error;
    progress.client_between_messages = true;
  }
}

// No part of the final response has reached the client yet, so it learns why.
ExchangeEnd AnswerBadResponseHead(ClientRequest& request, const error_code& fault) {
  std::string detail = fmt::format("{}: {}", request.target.Destination().ToString(), ErrorText(fault));
  auto answer = std::make_shared<LocalResponse>(MakeGatewayFailure(fault, detail, request.parser.get().version()));
  return ExchangeEnd{HttpFrontError::ServiceFailed, false, std::move(detail), false, std::move(answer)};
}

asio::awaitable<ExchangeEnd> RelayResponse(ClientRequest& request, UpstreamStream& upstream,
                                           ExchangeProgress& progress) {
  auto& buffers = request.buffers;
  auto parser = co_await ReadFinalResponseHead(request, upstream, progress);
  // An abort is the upload's failure stopping this direction; the upload's
  // end decides what the client hears.
  if (!parser && parser.error() == asio::error::operation_aborted) co_return ExchangeEnd{};
  if (!parser && progress.client_between_messages) co_return AnswerBadResponseHead(request, parser.error());
  if (!parser) co_return ExchangeEnd{parser.error()};
  progress.client_between_messages = false;
  if ((*parser)->get().result() == http::status::switching_protocols) {
    progress.switched_protocols = true;
    // Awaited apart from the aggregate: GCC 12 miscompiles a co_await inside
    // braced initialisation.
    const error_code written = co_await WriteBodilessHead(request.client, **parser);
    co_return ExchangeEnd{written, false, {}, true};
  }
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
// After a 101 the client's next bytes are the tunnel's.
asio::awaitable<MessageStreamResult> SendRequest(ClientRequest& request, UpstreamStream& upstream,
                                                 ExchangeProgress& progress) {
  auto sent = co_await StreamMessage(request.client, request.buffers.client_read, request.parser, upstream,
                                     std::span<char>(request.buffers.request_chunk), TrafficCounter::BytesFromClients);
  if (sent.read_error || sent.write_error) co_return sent;
  progress.request_sent = true;
  if (progress.switched_protocols) co_return sent;
  if (co_await WaitForPeerClose(request.client)) co_return ReadFailure(HttpFrontError::ClientLeft);
  co_return sent;
}

// How the end of one direction decides about the other: once the response is
// over (or has failed) the rest of the upload is moot, and a client gone
// mid-body would leave the destination waiting for the rest. After a 101 the
// upload still goes out whole (RFC 9110 §7.8: the request ends in HTTP/1.1).
struct StopTheOtherDirection {
  const ExchangeProgress& progress;

  asio::cancellation_type operator()(const std::exception_ptr& failure, const MessageStreamResult& sent) const {
    return failure || sent.read_error ? asio::cancellation_type::terminal : asio::cancellation_type::none;
  }
  asio::cancellation_type operator()(const std::exception_ptr& failure, const ExchangeEnd& end) const {
    const bool upload_goes_on = !failure && !end.error && end.upgraded && !progress.request_sent;
    return upload_goes_on ? asio::cancellation_type::none : asio::cancellation_type::terminal;
  }
};

// The request body broke after its head went on: the origin has half a
// request and both connections end. A client with no part of a final
// response yet is told why.
ExchangeEnd EndBrokenUpload(ClientRequest& request, const error_code& cause, const ExchangeProgress& progress) {
  ExchangeEnd end{
      HttpFrontError::ServiceFailed, false,
      fmt::format("{}: request from the client: {}", request.target.Destination().ToString(), ErrorText(cause))};
  if (IsMalformedMessage(cause) && progress.client_between_messages) {
    end.answer =
        std::make_shared<LocalResponse>(MakeLocalResponse(http::status::bad_request, request.parser.get().version()));
    end.answer->keep_alive(false);
  }
  return end;
}

}  // namespace

asio::awaitable<ExchangeEnd> ForwardRequest(UpstreamStream& upstream, ClientRequest& request) {
  request.buffers.upstream_read.clear();
  ExchangeProgress progress;
  auto [first, sent, relayed] =
      co_await RunSideBySide(SendRequest(request, upstream, progress), RelayResponse(request, upstream, progress),
                             StopTheOtherDirection{progress});
  // A client that left wants nothing more; its connection just ends.
  if (first == 0 && sent.value.read_error == HttpFrontError::ClientLeft) co_return ExchangeEnd{};
  if (first == 0 && sent.value.read_error) co_return EndBrokenUpload(request, sent.value.read_error, progress);
  // The upload cancelled because the response was over may end in an exception.
  const bool send_threw = first == 0 && sent.failure;
  if (send_threw || relayed.failure) co_return ExchangeEnd{HttpFrontError::ServiceFailed};
  ExchangeEnd& end = relayed.value;
  if (end.upgraded) {
    // A 101 the client did not get switches nothing.
    if (end.error) co_return ExchangeEnd{end.error};
    // The upload goes on behind a 101 until it is whole.
    if (sent.value.read_error) co_return EndBrokenUpload(request, sent.value.read_error, progress);
    if (sent.failure || sent.value.write_error) co_return ExchangeEnd{};
    co_return end;
  }
  // A body left partly unread would be taken for the next request.
  end.keep_open = end.keep_open && request.parser.is_done() && request.parser.get().keep_alive();
  co_return end;
}

}  // namespace quorvan
