#include "upstream/upstream_failure.h"

#include <fmt/format.h>

#include "base/error_text.h"
#include "base/target_address.h"
#include "socks5/socks5_error.h"

namespace quorvan {
namespace {

using boost::system::error_code;
namespace errc = boost::system::errc;

// The connector's errors that come from the destination it was given rather
// than from the server: the request cannot be encoded.
bool IsUnnamableDestination(const error_code& error) {
  return error == socks5::Error::EmptyDomain || error == socks5::Error::DomainTooLong;
}

// Own words for reaching the server, since the system's texts differ between
// platforms; any other cause keeps its own text.
std::string CauseText(const error_code& error) {
  if (error == errc::connection_refused) return "connection refused";
  if (error == errc::timed_out) return "timed out";
  if (error == errc::host_unreachable) return "host unreachable";
  if (error == errc::network_unreachable) return "network unreachable";
  return ErrorText(error);
}

}  // namespace

bool IsUpstreamServerFailure(const error_code& error) {
  return error && !UpstreamReplyCode(error) && !IsUnnamableDestination(error);
}

std::string UpstreamServerFailureText(const error_code& error, const boost::asio::ip::tcp::endpoint& server) {
  return fmt::format("upstream SOCKS5 server {}: {}", EndpointText(server), CauseText(error));
}

std::optional<socks5::ReplyCode> UpstreamReplyCode(const error_code& error) {
  if (error.category() != socks5::Category()) return std::nullopt;
  if (error == socks5::Error::ReplyUnknown) return socks5::ReplyCode::GeneralFailure;
  const int first = static_cast<int>(socks5::Error::ReplyGeneralFailure);
  const int last = static_cast<int>(socks5::Error::ReplyAddressTypeNotSupported);
  if (error.value() < first || error.value() > last) return std::nullopt;
  // The Reply* errors follow the order of the codes they stand for.
  return static_cast<socks5::ReplyCode>(error.value() - first + 1);
}

}  // namespace quorvan
