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

struct RequestTarget {
  // The host text as received; empty for origin-form ("/path") and "*" targets.
  std::string host;
  // Set when the host is an IPv6 literal, which is sent as an address rather
  // than as the bracketed text.
  std::optional<boost::asio::ip::address_v6> ipv6_host;
  std::optional<std::uint16_t> port;
  // An absolute-form target that named userinfo ("http://user:secret@h/"),
  // rewritten without it: credentials in a URI are not passed on.
  std::optional<std::string> without_userinfo;

  // The host as a domain name (or the IPv6 address) with the port, 80 when none
  // is named. The scheme plays no part.
  TargetAddress Destination() const;
};

// Accepts the four request-target forms: origin ("/p?q"), absolute
// ("http://h:1/p"), authority ("h:1") and asterisk ("*"). A target that is
// none of them, or whose port does not fit 16 bits, fails with
// HttpFrontError::InvalidTarget.
boost::system::result<RequestTarget> ParseRequestTarget(std::string_view target);

}  // namespace quorvan
