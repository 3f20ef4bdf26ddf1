#include "http2socks/http_connect_tunnel.h"

#include "base/error_text.h"
#include "base/exception_error.h"
#include "base/log.h"
#include "relay/relay.h"

namespace quorvan {

void RecordTunnelFailure(std::string_view cause, std::string_view subject) {
  QUORVAN_LOG(Error, log::kHttpTarget, "server io error: {} ({})", cause, subject);
}

boost::asio::awaitable<void> ConnectTunnel(boost::asio::ip::tcp::socket client, std::vector<std::uint8_t> client_prefix,
                                           UpstreamTunnel upstream, std::string subject) {
  boost::system::error_code failure;
  try {
    auto counts = co_await RelayBothWays(client, upstream.socket, client_prefix, upstream.early_bytes);
    if (counts) {
      QUORVAN_LOG(Debug, log::kHttpTarget, "client wrote {} bytes and received {} bytes", counts->client_to_upstream,
                  counts->upstream_to_client);
      co_return;
    }
    failure = counts.error();
  } catch (...) {
    failure = ErrorFromException(std::current_exception());
  }
  RecordTunnelFailure(ErrorText(failure), subject);
}

}  // namespace quorvan
