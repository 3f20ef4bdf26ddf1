#include "http2socks/http2socks.h"

#include <chrono>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/deferred.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/beast/http/error.hpp>
#include <boost/beast/http/read.hpp>
#include <boost/beast/http/verb.hpp>
#include <boost/beast/http/write.hpp>

#include "base/as_tuple.h"
#include "base/error_text.h"
#include "base/exception_error.h"
#include "base/log.h"
#include "base/side_by_side.h"
#include "base/traffic_counters.h"
#include "base/wait_bounds.h"
#include "http2socks/http_connect_tunnel.h"
#include "http2socks/http_exchange.h"
#include "http2socks/http_forward.h"
#include "http2socks/http_framing.h"
#include "http2socks/http_front_error.h"
#include "http2socks/http_head_rules.h"
#include "http2socks/http_proxy_request.h"
#include "http2socks/http_request_target.h"
#include "listen/accept_loop.h"
#include "listen/connection_pool.h"
#include "listen/front_context.h"
#include "listen/socket_io_now.h"
#include "listen/would_block.h"
#include "upstream/upstream_failure.h"

namespace quorvan {
namespace {

namespace asio = boost::asio;
namespace http = boost::beast::http;
using asio::ip::tcp;
using boost::system::error_code;

// How a connection ended: an error (none for a normal end) and what it was
// about, the target and the cause, for the record.
struct ConnectionEnd {
  error_code error;
  std::string detail{};
};

void RecordConnectionEnd(const tcp::endpoint& peer, const ConnectionEnd& end) {
  if (!end.error) return;
  std::string text = ErrorText(end.error);
  if (!end.detail.empty()) text += ": " + end.detail;
  QUORVAN_LOG(Error, log::kHttpTarget, "http service on incoming {} error: {}", EndpointText(peer), text);
}

// The reaction to a request head that cannot be served: the status to answer
// with, or none when the client is gone or the failure is not the request's.
std::optional<http::status> RejectionStatus(const error_code& error) {
  if (error == HttpFrontError::InvalidTarget || error == HttpFrontError::AmbiguousFraming) {
    return http::status::bad_request;
  }
  if (error == HttpFrontError::HeadTimedOut) return http::status::request_timeout;
  if (error.category() != http::make_error_code(http::error::bad_target).category()) return std::nullopt;
  if (error == http::error::partial_message || error == http::error::end_of_stream) return std::nullopt;
  if (IsHeadTooLong(error)) return http::status::request_header_fields_too_large;
  return http::status::bad_request;
}

// The record comes before the rejection it explains.
asio::awaitable<ConnectionEnd> RejectRequest(tcp::socket& client, const tcp::endpoint& peer, error_code error) {
  auto status = RejectionStatus(error);
  if (!status) co_return ConnectionEnd{error};
  RecordConnectionEnd(peer, {error});
  LocalResponse rejection = MakeLocalResponse(*status, kHttp11);
  rejection.keep_alive(false);
  co_await http::async_write(client, rejection, kAsTuple);
  co_return ConnectionEnd{};
}

asio::awaitable<ExchangeEnd> WriteLocalResponse(tcp::socket& client, LocalResponse& response,
                                                const RequestParser& parser) {
  // An unread request body would be taken for the next request.
  response.keep_alive(parser.get().keep_alive() && parser.is_done());
  auto [error, written] = co_await http::async_write(client, response, kAsTuple);
  co_return ExchangeEnd{error, response.keep_alive()};
}

// The upstream connection for the request failed: the client is told why and
// the connection ends. The answer names the upstream server when the failure
// is its own, the target otherwise. The record comes first, so that a stop
// right after the answer cannot lose it: a CONNECT writes its own, any other
// request's is the connection's.
asio::awaitable<ConnectionEnd> AnswerUpstreamFailure(ClientRequest& request, const tcp::endpoint& peer,
                                                     const error_code& cause, const tcp::endpoint& server) {
  Count(TrafficCounter::UpstreamFailures);
  const auto& head = request.parser.get();
  const std::string destination = request.target.Destination().ToString();
  const bool servers_own = IsUpstreamServerFailure(cause);
  const std::string detail =
      servers_own ? UpstreamServerFailureText(cause, server) : fmt::format("{}: {}", destination, ErrorText(cause));
  const std::string through = fmt::format("through upstream {}", EndpointText(server));
  if (head.method() == http::verb::connect) {
    if (servers_own) {
      RecordTunnelFailure(detail, fmt::format("CONNECT {}", destination));
    } else {
      RecordTunnelFailure(ErrorText(cause), fmt::format("CONNECT {} {}", destination, through));
    }
  } else {
    const std::string context =
        servers_own ? fmt::format("{} {}", std::string_view{head.method_string()}, destination) : through;
    RecordConnectionEnd(peer, {HttpFrontError::ServiceFailed, fmt::format("{} ({})", detail, context)});
  }
  auto answer = MakeGatewayFailure(cause, detail, head.version());
  co_await http::async_write(request.client, answer, kAsTuple);
  co_return ConnectionEnd{};
}

// From here the client connection belongs to a tunnel task, together with
// what the client sent behind the request and the placement that counts it on
// its worker. `subject` names the tunnel in its record.
void SpawnTunnel(ClientRequest& request, UpstreamTunnel upstream, ConnectionPool::Placement& placement,
                 std::string subject) {
  auto& client_read = request.buffers.client_read;
  auto pending = client_read.data();
  const auto* first = static_cast<const std::uint8_t*>(pending.data());
  std::vector<std::uint8_t> client_prefix(first, first + pending.size());
  client_read.clear();
  auto executor = request.client.get_executor();
  SpawnConnectionTask(
      executor,
      ConnectTunnel(std::move(request.client), std::move(client_prefix), std::move(upstream), std::move(subject)),
      std::move(placement));
}

// After the 200 the connection is a CONNECT tunnel. A 200 that cannot be
// written is the failed upgrade.
asio::awaitable<error_code> HandOverToTunnel(ClientRequest& request, TunnelResponse& tunnel,
                                             ConnectionPool::Placement& placement) {
  const std::string accepted = ConnectAcceptedHead(tunnel.version);
  const error_code error = co_await WriteAllNow(request.client, asio::buffer(accepted));
  if (error) {
    QUORVAN_LOG(Error, log::kHttpTarget, "upgrade error: {} (CONNECT {})", ErrorText(error),
                request.target.Destination().ToString());
    co_return error;
  }
  SpawnTunnel(request, std::move(tunnel.upstream), placement, "CONNECT " + request.target.Destination().ToString());
  co_return error_code{};
}

// After a relayed 101 the connection is a tunnel to the origin; what the
// origin sent behind its 101 reaches the client first.
void HandOverUpgrade(ClientRequest& request, UpstreamStream& upstream, ConnectionPool::Placement& placement) {
  auto origin_read = request.buffers.upstream_read.data();
  UpstreamTunnel tunnel =
      ReleaseAsTunnel(upstream, std::span(static_cast<const std::uint8_t*>(origin_read.data()), origin_read.size()));
  request.buffers.upstream_read.clear();
  const auto& head = request.parser.get();
  SpawnTunnel(
      request, std::move(tunnel), placement,
      fmt::format("{} {} upgraded", std::string_view{head.method_string()}, request.target.Destination().ToString()));
}

// The head read as a deferred operation that completes with its error alone,
// so that it races its deadline without a coroutine of its own.
auto ReadHead(tcp::socket& client, HttpReadBuffer& buffer, RequestParser& parser) {
  return http::async_read_header(client, buffer, parser, asio::deferred([](error_code error, std::size_t) {
                                   return asio::deferred.values(error);
                                 }));
}

// The head as far as it has arrived, read without waiting, so that a head
// that came whole costs no deadline timer and no scheduler round. Running out
// of bytes leaves the parser and the buffer where the asynchronous read goes
// on.
error_code ReadArrivedHead(tcp::socket& client, HttpReadBuffer& buffer, RequestParser& parser) {
  error_code error;
  http::read_header(client, buffer, parser, error);
  return error;
}

// Whether the client sent the first bytes of its next request (or closed, or
// failed) before the idle deadline, rather than the deadline or a cancel
// coming first. The wait and the deadline are plain operations, so an idle
// connection holds no coroutine per wait.
asio::awaitable<bool> NextRequestBegun(tcp::socket& client, std::chrono::steady_clock::duration idle) {
  asio::steady_timer deadline(client.get_executor(), idle);
  auto waited = co_await ResultWithinBound(client.async_wait(tcp::socket::wait_read, asio::deferred),
                                           deadline.async_wait(asio::deferred));
  if (!waited) co_return false;
  co_return *waited != asio::error::operation_aborted;
}

// Reads the next request head within the deadline and settles its framing;
// when there is no usable head, how the connection ends instead.
asio::awaitable<std::optional<ConnectionEnd>> ReadRequestHead(tcp::socket& client, const tcp::endpoint& peer,
                                                              HttpReadBuffer& buffer, RequestParser& parser,
                                                              std::chrono::steady_clock::duration deadline) {
  ApplyParserLimits(parser);
  error_code error = ReadArrivedHead(client, buffer, parser);
  if (WouldBlock(error)) {
    asio::steady_timer timer(client.get_executor(), deadline);
    auto read = co_await ResultWithinBound(ReadHead(client, buffer, parser), timer.async_wait(asio::deferred));
    error = read ? *read : make_error_code(HttpFrontError::HeadTimedOut);
  }
  if (error == http::error::end_of_stream) co_return ConnectionEnd{};
  if (!error) error = CheckFraming(parser.get());
  if (error) {
    ConnectionEnd rejected = co_await RejectRequest(client, peer, error);
    co_return rejected;
  }
  SettleContentLength(parser.get(), parser.content_length());
  co_return std::nullopt;
}

// Serves one request whose first bytes have arrived; none when the connection
// stays open for the next one. A coroutine of its own, so that the parser and
// the response live in a frame that is freed between requests.
asio::awaitable<std::optional<ConnectionEnd>> ServeRequest(tcp::socket& client, const tcp::endpoint& peer,
                                                           HttpConnectionBuffers& buffers,
                                                           const HttpFrontSettings& settings,
                                                           ConnectionPool::Placement& placement) {
  RequestParser parser;
  auto head_end =
      co_await ReadRequestHead(client, peer, buffers.client_read, parser, settings.config->deadlines.http_request_head);
  if (head_end) co_return std::move(*head_end);
  auto target = ParseRequestTarget(parser.get().target());
  if (!target) co_return co_await RejectRequest(client, peer, target.error());

  ClientRequest request{parser, client, buffers, std::move(*target)};
  auto response = co_await ResultWithinBound(ProxyRequest(request, settings), WaitForPeerClose(client));
  if (!response) co_return ConnectionEnd{};
  if (!*response) {
    co_return co_await AnswerUpstreamFailure(request, peer, response->error(), settings.upstream.endpoint);
  }

  ExchangeEnd end;
  if (auto* local = std::get_if<LocalResponse>(&**response)) {
    end = co_await WriteLocalResponse(client, *local, parser);
  } else if (auto* tunnel = std::get_if<TunnelResponse>(&**response)) {
    error_code handover_error = co_await HandOverToTunnel(request, *tunnel, placement);
    co_return ConnectionEnd{handover_error};
  } else {
    auto& upstream = *std::get<ForwardedExchange>(**response).upstream;
    end = co_await ForwardRequest(upstream, request);
    if (end.upgraded) {
      HandOverUpgrade(request, upstream, placement);
      co_return ConnectionEnd{};
    }
  }
  if (end.error && end.answer) {
    RecordConnectionEnd(peer, {end.error, std::move(end.detail)});
    co_await http::async_write(client, *end.answer, kAsTuple);
    co_return ConnectionEnd{};
  }
  if (end.error) co_return ConnectionEnd{end.error, std::move(end.detail)};
  if (!end.keep_open) {
    error_code ignored;
    client.shutdown(tcp::socket::shutdown_send, ignored);
    co_return ConnectionEnd{};
  }
  co_return std::nullopt;
}

// Success when the client closed between requests or while the proxy waited
// on its behalf, a response ended the connection, a tunnel took it over, or
// an idle keep-alive connection reached its deadline. Between requests the
// connection holds no buffer unless the client has sent more already: it
// waits for readability and takes fresh buffers when a request arrives.
asio::awaitable<ConnectionEnd> ServeConnection(tcp::socket& client, const tcp::endpoint& peer,
                                               const HttpFrontSettings& settings, ConnectionPool::Placement& placement,
                                               std::vector<std::uint8_t> already_read) {
  if (error_code error = MakeNonBlocking(client)) co_return ConnectionEnd{error};
  // Exchanged, so that the copy the buffers took is all that stays.
  auto buffers = std::make_unique<HttpConnectionBuffers>(std::exchange(already_read, {}));
  for (;;) {
    if (!buffers) {
      if (!co_await NextRequestBegun(client, settings.config->deadlines.http_keep_alive_idle))
        co_return ConnectionEnd{};
      buffers = std::make_unique<HttpConnectionBuffers>();
    }
    auto end = co_await ServeRequest(client, peer, *buffers, settings, placement);
    if (end) co_return std::move(*end);
    // A pipelined request behind this one keeps the bytes it came with.
    if (buffers->client_read.size() == 0) buffers.reset();
  }
}

}  // namespace

asio::awaitable<void> HttpConnectionTask(tcp::socket client, tcp::endpoint peer,
                                         std::shared_ptr<const HttpFrontSettings> settings,
                                         ConnectionPool::Placement placement, std::vector<std::uint8_t> already_read) {
  // Until the connection ends or a tunnel takes it over.
  const OpenTrafficCount open(TrafficCounter::OpenHttpConnections);
  ConnectionEnd end;
  try {
    end = co_await ServeConnection(client, peer, *settings, placement, std::move(already_read));
  } catch (...) {
    end = ConnectionEnd{ErrorFromException(std::current_exception())};
  }
  RecordConnectionEnd(peer, end);
}

std::shared_ptr<const HttpFrontSettings> HttpFrontSettingsOf(const FrontContext& context) {
  return std::make_shared<const HttpFrontSettings>(
      HttpFrontSettings{context.config, context.access_rules, UpstreamServerOf(*context.config),
                        ProxyAuthorization(LocalCredentialsOf(*context.config))});
}

asio::awaitable<error_code> RunHttpFront(FrontContext context) {
  // Each task holds a handle to the one shared record and runs on the
  // executor of its socket.
  auto settings = HttpFrontSettingsOf(context);
  co_return co_await ListenAndAcceptUntilQuit(
      context, AddressReuse::On, log::kHttpTarget,
      [&settings](tcp::socket client, const tcp::endpoint& peer, ConnectionPool::Placement placement) {
        auto connection_executor = client.get_executor();
        asio::co_spawn(connection_executor, HttpConnectionTask(std::move(client), peer, settings, std::move(placement)),
                       asio::detached);
      });
}

}  // namespace quorvan
