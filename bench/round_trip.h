// Latency through an open tunnel: the median round trip of a small request
// (kRoundTripBytes to the echo destination and back), kRoundTrips of them
// one after the other on one tunnel, in microseconds.
#pragma once

#include <boost/asio/ip/tcp.hpp>

#include "tunnel_route.h"

namespace zeq::bench {

double MeasureRoundTripMicros(const TunnelRoute& route, const boost::asio::ip::tcp::endpoint& destination);

}  // namespace zeq::bench
