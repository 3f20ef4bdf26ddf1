#include "http2socks/http_proxy_request.h"

#include <optional>
#include <string>

#include <boost/beast/http/status.hpp>
#include <boost/beast/http/verb.hpp>

#include "base/log.h"
#include "base/traffic_counters.h"
#include "http2socks/http_authorization.h"
#include "http2socks/http_origin_request.h"
#include "http2socks/http_request_debug.h"
#include "http2socks/http_request_routing.h"
#include "upstream/upstream_connector.h"

namespace quorvan {
namespace {

namespace asio = boost::asio;
namespace http = boost::beast::http;

// The answer to a request whose destination the rules deny, if they do.
std::optional<LocalResponse> AccessDenial(const ClientRequest& request, const acl::Rules& access_rules) {
  const TargetAddress destination = request.target.Destination();
  const acl::Rule* rule = access_rules.DenyingRule(destination);
  if (!rule) return std::nullopt;
  Count(TrafficCounter::DeniedByRules);
  const auto& head = request.parser.get();
  const std::string target = destination.ToString();
  QUORVAN_LOG(Info, log::kHttpTarget, "access denied: {} {} (acl line {})", std::string_view{head.method_string()},
              target, rule->line);
  return MakeLocalResponse(http::status::forbidden, head.version(), target + ": access denied\n");
}

// The view points into the header storage, so it must be used before the field is erased. Nothing
// is returned when the header is absent, which differs from a header with an empty value.
std::optional<std::string_view> ProxyCredential(const http::fields& headers) {
  auto found = headers.find(http::field::proxy_authorization);
  if (found == headers.end()) return std::nullopt;
  return found->value();
}

asio::awaitable<boost::system::result<ProxyResponse>> AcceptConnect(const ClientRequest& request,
                                                                    const HttpFrontSettings& settings) {
  if (auto denial = AccessDenial(request, *settings.access_rules)) co_return std::move(*denial);
  // The 200 promises a tunnel, so it waits for the upstream's reply.
  auto upstream = co_await ConnectTunnelThroughUpstream(UpstreamDeadlines::From(settings.config->deadlines),
                                                        settings.upstream, request.target.Destination());
  if (!upstream) co_return upstream.error();
  co_return TunnelResponse{request.parser.get().version(), std::move(*upstream)};
}

asio::awaitable<boost::system::result<ProxyResponse>> ForwardPlainRequest(ClientRequest& request,
                                                                          const HttpFrontSettings& settings) {
  if (auto denial = AccessDenial(request, *settings.access_rules)) co_return std::move(*denial);
  RewriteForOrigin(request.parser.get(), request.target);
  TargetAddress destination = request.target.Destination();
  QUORVAN_LOG(Debug, log::kHttpTarget, "destination address {}", destination.ToString());
  QUORVAN_LOG(Debug, log::kHttpTarget, "connect to SOCKS5 proxy server {}", EndpointText(settings.upstream.endpoint));
  auto upstream = co_await ConnectThroughUpstream(UpstreamDeadlines::From(settings.config->deadlines),
                                                  settings.upstream, std::move(destination));
  if (!upstream) co_return upstream.error();
  co_return ForwardedExchange{std::move(*upstream)};
}

}  // namespace

asio::awaitable<boost::system::result<ProxyResponse>> ProxyRequest(ClientRequest& request,
                                                                   const HttpFrontSettings& settings) {
  auto& head = request.parser.get();
  QUORVAN_LOG(Trace, log::kHttpTarget, "req: {}", RequestDebugText(head));

  if (!settings.authorization.Passes(ProxyCredential(head))) {
    QUORVAN_LOG(Error, log::kHttpTarget, "authorization fail");
    Count(TrafficCounter::FailedLocalCredentials);
    if (settings.authorization.Required()) co_return MakeProxyAuthenticationChallenge(head.version());
    co_return MakeLocalResponse(http::status::unauthorized, head.version());
  }
  head.erase(http::field::proxy_authorization);
  if (auto refusal = UnroutableRefusal(head, request.target)) co_return std::move(*refusal);

  if (head.method() == http::verb::connect) co_return co_await AcceptConnect(request, settings);
  co_return co_await ForwardPlainRequest(request, settings);
}

}  // namespace quorvan
