#include "http2socks/http_proxy_request.h"

#include <optional>
#include <string>

#include <boost/beast/http/status.hpp>
#include <boost/beast/http/verb.hpp>

#include "base/log.h"
#include "http2socks/http_authorization.h"
#include "http2socks/http_request_debug.h"
#include "upstream/upstream_connector.h"

namespace quorvan {
namespace {

namespace asio = boost::asio;
namespace http = boost::beast::http;

constexpr std::string_view kConnectWithoutHost = "CONNECT must be to a socket address";

// The answer to a request whose destination the rules deny, if they do.
std::optional<LocalResponse> AccessDenial(const ClientRequest& request, const acl::Rules& access_rules) {
  const TargetAddress destination = request.target.Destination();
  const acl::Rule* rule = access_rules.DenyingRule(destination);
  if (!rule) return std::nullopt;
  const auto& head = request.parser.get();
  const std::string target = destination.ToString();
  QUORVAN_LOG(Info, log::kHttpTarget, "access denied: {} {} (acl line {})", std::string_view{head.method_string()},
              target, rule->line);
  return MakeLocalResponse(http::status::forbidden, head.version(), target + ": access denied\n");
}

std::optional<std::string_view> ProxyCredential(const http::fields& headers) {
  auto found = headers.find(http::field::proxy_authorization);
  if (found == headers.end()) return std::nullopt;
  return found->value();
}

asio::awaitable<boost::system::result<ProxyResponse>> AcceptConnect(const ClientRequest& request, const Config& config,
                                                                    const acl::Rules& access_rules) {
  const auto& head = request.parser.get();
  if (request.target.host.empty()) {
    QUORVAN_LOG(Error, log::kHttpTarget, "CONNECT host is not socket addr: {:?}", std::string_view{head.target()});
    co_return MakeLocalResponse(http::status::bad_request, head.version(), kConnectWithoutHost);
  }
  if (auto denial = AccessDenial(request, access_rules)) co_return std::move(*denial);
  // The 200 promises a tunnel, so it waits for the upstream's reply.
  auto upstream =
      co_await ConnectTunnelThroughUpstream(upstreamConnectTimeout, UpstreamServerOf(config),
                                            request.target.Destination(), config.deadlines.upstream_negotiation);
  if (!upstream) co_return upstream.error();
  co_return TunnelResponse{MakeConnectAccepted(head.version()), std::move(*upstream)};
}

asio::awaitable<boost::system::result<ProxyResponse>> ForwardPlainRequest(ClientRequest& request, const Config& config,
                                                                          const acl::Rules& access_rules) {
  if (auto denial = AccessDenial(request, access_rules)) co_return std::move(*denial);
  TargetAddress destination = request.target.Destination();
  QUORVAN_LOG(Debug, log::kHttpTarget, "destination address {}", destination.ToString());
  QUORVAN_LOG(Debug, log::kHttpTarget, "connect to SOCKS5 proxy server {}", EndpointText(config.server_addr));
  auto upstream = co_await ConnectThroughUpstream(upstreamConnectTimeout, UpstreamServerOf(config),
                                                  std::move(destination), config.deadlines.upstream_negotiation);
  if (!upstream) co_return upstream.error();
  co_return ForwardedExchange{std::move(*upstream)};
}

}  // namespace

asio::awaitable<boost::system::result<ProxyResponse>> ProxyRequest(ClientRequest& request,
                                                                   std::shared_ptr<const Config> config,
                                                                   const acl::Rules& access_rules) {
  auto& head = request.parser.get();
  QUORVAN_LOG(Trace, log::kHttpTarget, "req: {}", RequestDebugText(head));

  const auto credentials = LocalCredentialsOf(*config);
  if (!CheckProxyAuthorization(ProxyCredential(head), credentials)) {
    QUORVAN_LOG(Error, log::kHttpTarget, "authorization fail");
    if (credentials) co_return MakeProxyAuthenticationChallenge(head.version());
    co_return MakeLocalResponse(http::status::unauthorized, head.version());
  }
  head.erase(http::field::proxy_authorization);

  if (head.method() == http::verb::connect) co_return co_await AcceptConnect(request, *config, access_rules);
  co_return co_await ForwardPlainRequest(request, *config, access_rules);
}

}  // namespace quorvan
