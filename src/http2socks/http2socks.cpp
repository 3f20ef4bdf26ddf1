#include "http2socks/http2socks.h"

#include <optional>
#include <utility>
#include <vector>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/beast/http/error.hpp>
#include <boost/beast/http/read.hpp>
#include <boost/beast/http/write.hpp>

#include "base/accept_loop.h"
#include "base/as_tuple.h"
#include "base/exception_error.h"
#include "base/front.h"
#include "base/log.h"
#include "http2socks/http_connect_tunnel.h"
#include "http2socks/http_forward.h"
#include "http2socks/http_front_error.h"
#include "http2socks/http_proxy_request.h"

namespace quorvan {
namespace {

namespace asio = boost::asio;
namespace http = boost::beast::http;
using asio::ip::tcp;
using boost::system::error_code;

// The reaction to a request head that cannot be served: the status to answer
// with, or none when the client is gone or the failure is not the request's.
std::optional<http::status> RejectionStatus(const error_code& error) {
  if (error == HttpFrontError::InvalidTarget) return http::status::bad_request;
  if (error.category() != http::make_error_code(http::error::bad_target).category()) return std::nullopt;
  if (error == http::error::partial_message || error == http::error::end_of_stream) return std::nullopt;
  if (error == http::error::header_limit) return http::status::request_header_fields_too_large;
  return http::status::bad_request;
}

asio::awaitable<error_code> RejectRequest(tcp::socket& client, error_code error) {
  if (auto status = RejectionStatus(error)) {
    LocalResponse rejection = MakeLocalResponse(*status, 11);
    rejection.keep_alive(false);
    co_await http::async_write(client, rejection, kAsTuple);
  }
  co_return error;
}

asio::awaitable<ExchangeEnd> WriteLocalResponse(tcp::socket& client, LocalResponse& response,
                                                const RequestParser& parser) {
  // An unread request body would be taken for the next request.
  response.keep_alive(parser.get().keep_alive() && parser.is_done());
  auto [error, written] = co_await http::async_write(client, response, kAsTuple);
  co_return ExchangeEnd{error, response.keep_alive()};
}

// After the 200 the connection belongs to the tunnel, together with what the
// client sent behind the CONNECT head. A 200 that cannot be written is the
// failed upgrade.
asio::awaitable<error_code> HandOverToTunnel(tcp::socket& client, TunnelResponse& tunnel, HttpReadBuffer& client_read) {
  auto [error, written] = co_await http::async_write(client, tunnel.accepted, kAsTuple);
  if (error) {
    QUORVAN_LOG(Error, log::kHttpTarget, "upgrade error: {}", error.message());
    co_return error;
  }
  auto pending = client_read.data();
  const auto* first = static_cast<const std::uint8_t*>(pending.data());
  std::vector<std::uint8_t> client_prefix(first, first + pending.size());
  client_read.clear();
  auto executor = co_await asio::this_coro::executor;
  asio::co_spawn(
      executor,
      ConnectTunnel(std::move(client), std::move(client_prefix), std::move(tunnel.destination), tunnel.server),
      asio::detached);
  co_return error_code{};
}

// Success when the client closed between requests, a response ended the
// connection, or a tunnel took it over.
asio::awaitable<error_code> ServeConnection(tcp::socket& client, HttpConnectionBuffers& buffers,
                                            const std::shared_ptr<const Config>& config) {
  for (;;) {
    RequestParser parser;
    parser.body_limit(boost::none);
    auto [read_error, read] = co_await http::async_read_header(client, buffers.client_read, parser, kAsTuple);
    if (read_error == http::error::end_of_stream) co_return error_code{};
    if (read_error) co_return co_await RejectRequest(client, read_error);
    auto target = ParseRequestTarget(parser.get().target());
    if (!target) co_return co_await RejectRequest(client, target.error());

    ClientRequest request{parser, client, buffers, std::move(*target)};
    auto response = co_await ProxyRequest(request, config);
    if (!response) co_return HttpFrontError::ServiceFailed;

    ExchangeEnd end;
    if (auto* local = std::get_if<LocalResponse>(&*response)) {
      end = co_await WriteLocalResponse(client, *local, parser);
    } else if (auto* tunnel = std::get_if<TunnelResponse>(&*response)) {
      co_return co_await HandOverToTunnel(client, *tunnel, buffers.client_read);
    } else {
      end = co_await ForwardRequest(*std::get<ForwardedExchange>(*response).upstream, request);
    }
    if (end.error) co_return end.error;
    if (!end.keep_open) {
      error_code ignored;
      client.shutdown(tcp::socket::shutdown_send, ignored);
      co_return error_code{};
    }
  }
}

}  // namespace

asio::awaitable<void> HttpConnectionTask(tcp::socket client, tcp::endpoint peer, std::shared_ptr<const Config> config) {
  error_code failure;
  try {
    auto buffers = std::make_unique<HttpConnectionBuffers>();
    failure = co_await ServeConnection(client, *buffers, config);
  } catch (...) {
    failure = ErrorFromException(std::current_exception());
  }
  if (failure) {
    QUORVAN_LOG(Error, log::kHttpTarget, "http service on incoming {} error: {}", EndpointText(peer),
                failure.message());
  }
}

asio::awaitable<error_code> RunHttpFront(FrontContext context) {
  // Each task holds a handle to the one shared Config and runs on the
  // executor of its socket.
  co_return co_await ListenAndAcceptUntilQuit(
      context, AddressReuse::On, log::kHttpTarget, [&context](tcp::socket client, const tcp::endpoint& peer) {
        auto connection_executor = client.get_executor();
        asio::co_spawn(connection_executor, HttpConnectionTask(std::move(client), peer, context.config),
                       asio::detached);
      });
}

}  // namespace quorvan
