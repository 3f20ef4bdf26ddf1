// connect_upload, connect_download: bulk throughput of one CONNECT tunnel,
// in MB/s (10^6 bytes per second), towards the TCP destination's sink
// (upload) or from its source (download). Each transfer runs for
// kTransferTime; its time runs until the last byte has arrived, so nothing
// still buffered on the way is counted.
#pragma once

#include <vector>

#include <boost/asio/ip/tcp.hpp>

#include "tunnel_route.h"

namespace zeq::bench {

enum class Direction { Upload, Download };

double MeasureTransfer(Direction direction, const TunnelRoute& route,
                       const boost::asio::ip::tcp::endpoint& destination);

// `tunnels` transfers at once, one thread each, started together once every
// tunnel is open: the sum of their rates.
double MeasureConcurrentTransfers(Direction direction, const TunnelRoute& route,
                                  const boost::asio::ip::tcp::endpoint& destination, unsigned tunnels);

// kTransferTurns turns, each running one transfer on every route in order,
// so that a change of load on the machine weighs on all alike. Returns the
// samples of each route, in the order of `routes`.
std::vector<std::vector<double>> MeasureInTurns(Direction direction, const std::vector<TunnelRoute>& routes,
                                                const boost::asio::ip::tcp::endpoint& destination);

}  // namespace zeq::bench
