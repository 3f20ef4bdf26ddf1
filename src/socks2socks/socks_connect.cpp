#include "socks2socks/socks_connect.h"

#include <string>

#include "base/log.h"
#include "socks2socks/failure_reply.h"
#include "upstream/relay.h"
#include "upstream/upstream_connector.h"

namespace quorvan {

namespace asio = boost::asio;
using boost::system::error_code;

asio::awaitable<error_code> HandleConnect(SocksServerConnection& connection, const TargetAddress& destination,
                                          const UpstreamServer& server, const Deadlines& deadlines) {
  const std::string request = "CONNECT " + destination.ToString();
  auto upstream = co_await OpenUpstreamForClient(
      connection,
      ConnectTunnelThroughUpstream(upstreamConnectTimeout, server, destination, deadlines.upstream_negotiation),
      request, server.endpoint);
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
