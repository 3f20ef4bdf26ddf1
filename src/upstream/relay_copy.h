// The portable way a relay direction moves its bytes: read into a pooled
// buffer, write from it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

#include <boost/asio/awaitable.hpp>
#include <boost/asio/ip/tcp.hpp>

#include "upstream/relay_burst.h"

namespace quorvan {

bool WouldBlock(const boost::system::error_code& error);

// Sends at once what the socket takes and waits only for the rest.
boost::asio::awaitable<boost::system::error_code> WriteAll(boost::asio::ip::tcp::socket& sink,
                                                           std::span<const std::uint8_t> bytes);

// Relays what the readable source holds, up to kChunksPerWakeUp reads.
// `read_size` carries the direction's read size from burst to burst: a full
// read doubles it up to kRelayMaxBufferSize. Never ends with kCopy*.
boost::asio::awaitable<BurstEnd> CopyBurst(boost::asio::ip::tcp::socket& source, boost::asio::ip::tcp::socket& sink,
                                           std::size_t& read_size, DirectionOutcome& outcome);

}  // namespace quorvan
