// The destination part of an ACL rule and how it matches a target.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include <boost/asio/ip/address.hpp>
#include <boost/system/result.hpp>

#include "base/target_address.h"

namespace quorvan::acl {

// A target as the rules compare it, worked out once for all of them: its IP
// (an IP target, or a name that is an IP literal or a number resolvers read
// as IPv4; IPv4-mapped IPv6 as IPv4), the IPv4 address another IPv6 form
// routes to (see EmbeddedIpv4), the name in lower case without a final dot
// (empty for an IP target), and the port.
struct MatchTarget {
  static MatchTarget Of(const TargetAddress& target);

  std::optional<boost::asio::ip::address> ip;
  std::optional<boost::asio::ip::address_v4> embedded_ipv4;
  std::string name;
  std::uint16_t port = 0;
};

// One of:
//   *                 every target;
//   10.0.0.1, ::1     one IP address;
//   10.0.0.0/8, fd00::/8
//                     an IP network (host bits after the prefix are ignored);
//   example.com       exactly this host name;
//   *.example.com     this domain and every name under it.
// Host names compare without regard to ASCII case and a final dot.
class Destination {
 public:
  static boost::system::result<Destination, std::string> Parse(std::string_view text);

  // The target's port plays no part here. An IP rule matches an IP target,
  // which includes a name that is an IP literal such as "10.0.0.1" or
  // "[::1]", or a number a resolver reads as IPv4 (see ParseNumericIpv4);
  // an IPv4 network also matches an IPv6 target that routes into it;
  // a host rule matches the name as the client sent it. Names are
  // never resolved.
  bool Matches(const MatchTarget& target) const;

 private:
  struct Anything {};
  struct Network {
    boost::asio::ip::address address;
    unsigned prefix_length = 0;
  };
  struct Host {
    std::string name;  // lower case, no final dot
    bool with_subdomains = false;
  };

  explicit Destination(std::variant<Anything, Network, Host> value) : value_(std::move(value)) {}

  std::variant<Anything, Network, Host> value_;
};

}  // namespace quorvan::acl
