// The kernel-side way a relay direction moves its bytes, where the platform
// has one: socket to pipe to socket, no copy through user space.
#pragma once

#include <boost/asio/awaitable.hpp>
#include <boost/asio/ip/tcp.hpp>

#include "upstream/relay_burst.h"

namespace quorvan {

class RelayPipeCache;

// One direction that splices. While it exists, its worker's pipe cache keeps
// the empty pipes its bursts give back; once no direction of the worker
// splices, the cache holds none.
class SpliceDirection {
 public:
  SpliceDirection(boost::asio::ip::tcp::socket& source, boost::asio::ip::tcp::socket& sink);
  ~SpliceDirection();
  SpliceDirection(const SpliceDirection&) = delete;
  SpliceDirection& operator=(const SpliceDirection&) = delete;

  // Relays what the readable source holds, up to kChunksPerWakeUp chunks,
  // through a pipe taken for the burst. Ends with kCopyThisBurst when no pipe
  // can be made, kCopyFromNowOn when the sockets do not splice (or the
  // platform cannot); neither leaves a byte behind in the pipe.
  boost::asio::awaitable<BurstEnd> Burst(DirectionOutcome& outcome);

 private:
  boost::asio::ip::tcp::socket& source_;
  boost::asio::ip::tcp::socket& sink_;
  RelayPipeCache* cache_ = nullptr;
};

}  // namespace quorvan
