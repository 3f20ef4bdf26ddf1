// Finds a UDP socket of this process by its connected peer, through
// /proc/net/udp: the only way to reach the front's upstream-facing socket
// before any client datagram has gone through it.
#pragma once

#include <optional>

#include <boost/asio/ip/udp.hpp>

namespace quorvan::test {

// The local port of the IPv4 UDP socket connected to `peer`, if there is one.
std::optional<unsigned short> FindUdpSocketConnectedTo(const boost::asio::ip::udp::endpoint& peer);

}  // namespace quorvan::test
