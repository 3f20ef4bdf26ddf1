#include "socks2socks/socks_connect.h"

#include "base/log.h"
#include "upstream/relay.h"
#include "upstream/upstream_connector.h"

namespace quorvan {

namespace asio = boost::asio;
using boost::system::error_code;

asio::awaitable<error_code> HandleConnect(SocksServerConnection& connection, const TargetAddress& destination,
                                          const asio::ip::tcp::endpoint& server) {
  auto upstream = co_await ConnectTunnelThroughUpstream(upstreamConnectTimeout, server, destination);
  if (!upstream) co_return upstream.error();

  const auto success = socks5::ReplyCode::Succeeded;
  if (error_code error = co_await connection.Reply(success, socks5::UnspecifiedBoundAddress())) co_return error;

  if (log::LevelEnabled(log::Level::Trace)) {
    error_code error;
    const auto peer = connection.Socket().remote_endpoint(error);
    if (error) co_return error;
    QUORVAN_LOG(Trace, log::kSocksTarget, "{} -> {}", EndpointText(peer), destination.ToString());
  }

  auto relayed =
      co_await RelayBothWays(connection.Socket(), upstream->socket, connection.Pending(), upstream->early_bytes);
  co_return relayed ? error_code{} : relayed.error();
}

}  // namespace quorvan
