// udp_datagrams, udp_loss: datagrams per second and loss through a SOCKS5
// UDP ASSOCIATE to the UDP echo. The client keeps at most kDatagramWindow
// datagrams in flight; one not answered within kDatagramLossTimeout is lost
// and its slot is refilled, so losses cannot stall the run. Sending stops
// after kDatagramTime or kMaxDatagrams, then the last answers are awaited.
#pragma once

#include <cstdint>

#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/ip/udp.hpp>

namespace zeq::bench {

struct DatagramResult {
  double answered_per_second = 0;
  std::uint64_t sent = 0;
  std::uint64_t lost = 0;
  // Lost datagrams whose answer came after all: slow, not dropped.
  std::uint64_t late = 0;
  double LossPercent() const { return sent ? 100.0 * static_cast<double>(lost) / static_cast<double>(sent) : 0; }
};

// Throws Unsupported when the server refuses UDP ASSOCIATE.
DatagramResult MeasureUdpAssociate(const boost::asio::ip::tcp::endpoint& socks_server,
                                   const boost::asio::ip::udp::endpoint& echo);

}  // namespace zeq::bench
