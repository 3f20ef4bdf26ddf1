// Where a request goes: the host and port named by its request target.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include <boost/asio/ip/address_v6.hpp>
#include <boost/system/result.hpp>

#include "base/target_address.h"

namespace quorvan {

inline constexpr std::uint16_t kDefaultHttpPort = 80;

// The four request-target forms of RFC 9112 §3.2.
enum class TargetForm { Origin, Absolute, Authority, Asterisk };

struct RequestTarget {
  TargetForm form = TargetForm::Origin;
  // The host text as received; empty for origin-form ("/path") and "*" targets.
  std::string host;
  // Set when the host is an IPv6 literal, which is sent as an address rather
  // than as the bracketed text.
  std::optional<boost::asio::ip::address_v6> ipv6_host;
  std::optional<std::uint16_t> port;
  bool has_userinfo = false;
  // Absolute form only: the path and query as received, and the Host field
  // the origin gets (RFC 9112 §3.2.2): the host, brackets kept around an IPv6
  // literal, and the port unless it is the scheme's default.
  std::string path_and_query;
  std::string host_field;

  // The host as a domain name (or the IPv6 address) with the port, 80 when none
  // is named. The scheme plays no part.
  TargetAddress Destination() const;

  // The target an absolute-form request goes on to its origin with (RFC 9112
  // §3.2.1, §3.2.4): the path and query, "/" for an empty path, and "*" for
  // an OPTIONS request that names neither.
  std::string OriginForm(bool is_options) const;
};

// Accepts the four request-target forms: origin ("/p?q"), absolute
// ("http://h:1/p"), authority ("h:1") and asterisk ("*"). A target that is
// none of them, or whose port does not fit 16 bits, fails with
// HttpFrontError::InvalidTarget.
boost::system::result<RequestTarget> ParseRequestTarget(std::string_view target);

}  // namespace quorvan
