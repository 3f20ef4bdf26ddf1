// Figure 1: bulk throughput of one CONNECT tunnel, in MB/s (10^6 bytes per
// second), towards the TCP destination's sink (upload) or from its source
// (download). Each transfer runs for kTransferTime; its time runs until the
// last byte has arrived, so nothing still buffered on the way is counted.
#pragma once

#include <vector>

#include <boost/asio/ip/tcp.hpp>

#include "tunnel_route.h"

namespace zeq::bench {

enum class Direction { kUpload, kDownload };

double MeasureTransfer(Direction direction, const TunnelRoute& route,
                       const boost::asio::ip::tcp::endpoint& destination);

struct TransferTurns {
  std::vector<double> direct;
  std::vector<double> quorvan;
  // quorvan / direct of each turn.
  std::vector<double> ratio;
};

// kTransferTurns turns of a direct transfer followed by one through `route`,
// so that a change of load on the machine weighs on both alike.
TransferTurns MeasureInTurns(Direction direction, const TunnelRoute& direct, const TunnelRoute& route,
                             const boost::asio::ip::tcp::endpoint& destination);

}  // namespace zeq::bench
