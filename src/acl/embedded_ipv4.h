// IPv6 addresses that networks route to an IPv4 host: the rules match them
// as that host too, so that "deny 10.0.0.0/8" cannot be passed by writing
// 10.0.0.1 in IPv6.
#pragma once

#include <optional>

#include <boost/asio/ip/address_v4.hpp>
#include <boost/asio/ip/address_v6.hpp>

namespace quorvan::acl {

// The IPv4 address inside an IPv4-mapped (::ffff:0:0/96), NAT64
// (64:ff9b::/96), 6to4 (2002::/16) or IPv4-compatible (::/96) address.
// Nothing for any other address, and for :: and ::1, which keep their IPv6
// meaning.
std::optional<boost::asio::ip::address_v4> EmbeddedIpv4(const boost::asio::ip::address_v6& address);

}  // namespace quorvan::acl
