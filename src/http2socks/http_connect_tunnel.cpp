#include "http2socks/http_connect_tunnel.h"

#include "base/exception_error.h"
#include "base/log.h"
#include "upstream/relay.h"
#include "upstream/upstream_connector.h"

namespace quorvan {

boost::asio::awaitable<void> ConnectTunnel(boost::asio::ip::tcp::socket client, std::vector<std::uint8_t> client_prefix,
                                           TargetAddress destination, boost::asio::ip::tcp::endpoint server) {
  boost::system::error_code failure;
  try {
    auto upstream = co_await ConnectTunnelThroughUpstream(upstreamConnectTimeout, server, std::move(destination));
    if (!upstream) {
      failure = upstream.error();
    } else {
      auto counts = co_await RelayBothWays(client, upstream->socket, client_prefix, upstream->early_bytes);
      if (counts) {
        QUORVAN_LOG(Debug, log::kHttpTarget, "client wrote {} bytes and received {} bytes", counts->client_to_upstream,
                    counts->upstream_to_client);
        co_return;
      }
      failure = counts.error();
    }
  } catch (...) {
    failure = ErrorFromException(std::current_exception());
  }
  QUORVAN_LOG(Error, log::kHttpTarget, "server io error: {}", failure.message());
}

}  // namespace quorvan
