// The ways a benchmark client reaches a destination: straight (the client
// side's own ceiling), through the direct SOCKS5 server once, or twice in a
// row (two relays of the same kind in series, as with quorvan in front),
// or through quorvan's SOCKS5 or HTTP front in front of it. The same client
// code drives every route.
#pragma once

#include <string>

#include <boost/asio/ip/tcp.hpp>

#include "client_socket.h"

namespace zeq::bench {

enum class TunnelProtocol { None, Socks5, Socks5Twice, HttpConnect };

struct TunnelRoute {
  std::string name;
  TunnelProtocol protocol = TunnelProtocol::Socks5;
  boost::asio::ip::tcp::endpoint proxy;  // unused with kNone
};

// A connection through the route's proxy, ready for payload to `destination`.
ClientSocket OpenTunnel(const TunnelRoute& route, const boost::asio::ip::tcp::endpoint& destination);

// A tunnel to the TCP destination's echo mode that has carried one byte each
// way, so that every hop has finished setting it up.
ClientSocket OpenEchoedTunnel(const TunnelRoute& route, const boost::asio::ip::tcp::endpoint& destination);

}  // namespace zeq::bench
