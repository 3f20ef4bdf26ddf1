#include "socks5/socks5_error.h"

#include <string>

namespace quorvan::socks5 {
namespace {

class ErrorCategory final : public boost::system::error_category {
 public:
  const char* name() const noexcept override { return "quorvan.socks5"; }

  std::string message(int value) const override {
    switch (static_cast<Error>(value)) {
      case Error::need_more: return "incomplete SOCKS5 message";
      case Error::bad_version: return "unsupported SOCKS version";
      case Error::bad_reserved: return "non-zero reserved field in SOCKS5 message";
      case Error::unknown_command: return "unknown SOCKS5 command";
      case Error::unknown_address_type: return "unknown SOCKS5 address type";
      case Error::empty_domain: return "empty domain name in SOCKS5 address";
      case Error::domain_too_long: return "domain name longer than 255 bytes";
      case Error::no_acceptable_method: return "No available handshake method provided by client";
      case Error::method_not_accepted: return "SOCKS5 server chose an authentication method that was not offered";
      case Error::reply_general_failure: return "SOCKS5 server replied: general failure";
      case Error::reply_not_allowed: return "SOCKS5 server replied: connection not allowed by ruleset";
      case Error::reply_network_unreachable: return "SOCKS5 server replied: network unreachable";
      case Error::reply_host_unreachable: return "SOCKS5 server replied: host unreachable";
      case Error::reply_connection_refused: return "SOCKS5 server replied: connection refused";
      case Error::reply_ttl_expired: return "SOCKS5 server replied: TTL expired";
      case Error::reply_command_not_supported: return "SOCKS5 server replied: command not supported";
      case Error::reply_address_type_not_supported: return "SOCKS5 server replied: address type not supported";
      case Error::reply_unknown: return "SOCKS5 server replied with an unknown reply code";
      case Error::fragment_not_supported: return "[UDP] packet fragment is not supported";
      case Error::truncated_udp_header: return "truncated SOCKS5 UDP header";
      case Error::udp_buffer_too_small: return "buffer too small for the SOCKS5 UDP header";
      case Error::message_too_long: return "SOCKS5 message too long for the read buffer";
      case Error::unexpected_end: return "connection closed before a whole SOCKS5 message arrived";
    }
    return "unknown SOCKS5 error";
  }
};

}  // namespace

const boost::system::error_category& Category() {
  static const ErrorCategory category;
  return category;
}

boost::system::error_code make_error_code(Error error) { return {static_cast<int>(error), Category()}; }

}  // namespace quorvan::socks5
