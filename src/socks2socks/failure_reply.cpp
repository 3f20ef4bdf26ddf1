#include "socks2socks/failure_reply.h"

#include "base/error_text.h"
#include "base/log.h"
#include "base/single_error_category.h"
#include "base/target_address.h"
#include "base/traffic_counters.h"
#include "upstream/upstream_connector.h"

namespace quorvan {

namespace asio = boost::asio;
using boost::system::error_code;

socks5::ReplyCode FailureReply(const error_code& upstream_error) {
  if (auto code = UpstreamReplyCode(upstream_error)) return *code;
  if (IsUpstreamTimedOut(upstream_error) || IsUpstreamUnreachable(upstream_error)) {
    return socks5::ReplyCode::HostUnreachable;
  }
  if (IsUpstreamRefused(upstream_error)) return socks5::ReplyCode::ConnectionRefused;
  return socks5::ReplyCode::GeneralFailure;
}

asio::awaitable<void> RefuseAfterUpstreamFailure(SocksServerConnection& connection, error_code upstream_error,
                                                 std::string_view request, const asio::ip::tcp::endpoint& server) {
  Count(TrafficCounter::UpstreamFailures);
  LogRequestFailure(upstream_error, request, server);
  const error_code reply_error =
      co_await connection.Reply(FailureReply(upstream_error), socks5::UnspecifiedBoundAddress());
  if (!reply_error) static_cast<void>(connection.ShutdownSend());
}

error_code ClientLeftError() {
  static const SingleErrorCategory category{"quorvan.socks_client_left",
                                            "client closed the connection while the upstream server was answering"};
  return category.Error();
}

void LogRequestFailure(const error_code& error, std::string_view request, const asio::ip::tcp::endpoint& server) {
  QUORVAN_LOG(Error, log::kSocksTarget, "{} ({} through upstream {})", ErrorText(error), request, EndpointText(server));
}

}  // namespace quorvan
