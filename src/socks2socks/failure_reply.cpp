#include "socks2socks/failure_reply.h"

#include "base/error_text.h"
#include "base/log.h"
#include "base/single_error_category.h"
#include "base/target_address.h"
#include "base/traffic_counters.h"
#include "upstream/upstream_failure.h"

namespace quorvan {

namespace asio = boost::asio;
using boost::system::error_code;

socks5::ReplyCode FailureReply(const error_code& upstream_error) {
  return UpstreamReplyCode(upstream_error).value_or(socks5::ReplyCode::GeneralFailure);
}

asio::awaitable<void> RefuseAfterUpstreamFailure(SocksServerConnection& connection, error_code upstream_error,
                                                 std::string_view request, const asio::ip::tcp::endpoint& server) {
  Count(TrafficCounter::UpstreamFailures);
  LogUpstreamFailure(upstream_error, request, server);
  const error_code reply_error =
      co_await connection.Reply(FailureReply(upstream_error), socks5::UnspecifiedBoundAddress());
  if (!reply_error) static_cast<void>(connection.ShutdownSend());
}

error_code ClientLeftError() {
  // Static because an error_code keeps only a pointer to its category.
  static const SingleErrorCategory category{"quorvan.socks_client_left",
                                            "client closed the connection while the upstream server was answering"};
  return category.Error();
}

void LogRequestFailure(const error_code& error, std::string_view request, const asio::ip::tcp::endpoint& server) {
  QUORVAN_LOG(Error, log::kSocksTarget, "{} ({} through upstream {})", ErrorText(error), request, EndpointText(server));
}

void LogUpstreamFailure(const error_code& error, std::string_view request, const asio::ip::tcp::endpoint& server) {
  if (!IsUpstreamServerFailure(error)) return LogRequestFailure(error, request, server);
  QUORVAN_LOG(Error, log::kSocksTarget, "{} ({})", UpstreamServerFailureText(error, server), request);
}

}  // namespace quorvan
