#include "socks2socks/socks_connect.h"

#include <string>
#include <string_view>

#include "acl/host_name_bytes.h"
#include "base/log.h"
#include "base/traffic_counters.h"
#include "relay/relay.h"
#include "socks2socks/failure_reply.h"
#include "upstream/upstream_connector.h"

namespace quorvan {

namespace asio = boost::asio;
using boost::system::error_code;

namespace {

asio::awaitable<error_code> Refuse(SocksServerConnection& connection, socks5::ReplyCode code) {
  if (error_code error = co_await connection.Reply(code, socks5::UnspecifiedBoundAddress())) co_return error;
  co_return connection.ShutdownSend();
}

}  // namespace

asio::awaitable<error_code> HandleConnect(SocksServerConnection& connection, const TargetAddress& destination,
                                          const UpstreamServer& server, const acl::Rules& access_rules,
                                          const Deadlines& deadlines) {
  const std::string request = "CONNECT " + destination.ToString();
  if (acl::IsUnusableName(destination)) {
    QUORVAN_LOG(Info, log::kSocksTarget, "refused: \"{}\": {}", request, acl::kUnusableNameReason);
    co_return co_await Refuse(connection, socks5::ReplyCode::GeneralFailure);
  }
  if (const acl::Rule* rule = access_rules.DenyingRule(destination)) {
    QUORVAN_LOG(Info, log::kSocksTarget, "access denied: {} (acl line {})", request, rule->line);
    Count(TrafficCounter::DeniedByRules);
    co_return co_await Refuse(connection, socks5::ReplyCode::NotAllowed);
  }
  auto upstream = co_await OpenUpstreamForClient(
      connection, ConnectTunnelThroughUpstream(UpstreamDeadlines::From(deadlines), server, destination), request,
      server.endpoint);
  if (!upstream) co_return error_code{};

  const auto success = socks5::ReplyCode::Succeeded;
  if (error_code error = co_await connection.Reply(success, socks5::UnspecifiedBoundAddress())) co_return error;

  if (log::LevelEnabled(log::Level::Trace)) {
    error_code error;
    const auto peer = connection.Socket().remote_endpoint(error);
    if (error) co_return error;
    QUORVAN_LOG(Trace, log::kSocksTarget, "{} -> {}", EndpointText(peer), destination.ToString());
  }

  UpstreamTunnel& tunnel = *upstream;
  auto relayed = co_await RelayBothWays(connection.Socket(), tunnel.socket, connection.Pending(), tunnel.early_bytes);
  if (!relayed) LogRequestFailure(relayed.error(), request, server.endpoint);
  co_return error_code{};
}

}  // namespace quorvan
