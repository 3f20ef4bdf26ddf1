// new_tunnels: new tunnels per second. Each client opens a tunnel, sends one
// byte through it to the echo destination, reads it back and closes, over
// and over, kTunnelClients clients at once.
#pragma once

#include <boost/asio/ip/tcp.hpp>

#include "tunnel_route.h"

namespace zeq::bench {

double MeasureTunnelRate(const TunnelRoute& route, const boost::asio::ip::tcp::endpoint& destination);

}  // namespace zeq::bench
