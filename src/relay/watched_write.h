// A relay direction that waits for room in its sink reads nothing from its
// source, and the other direction waits on the sink: nobody would see the
// source reset. These writes watch the source meanwhile.
#pragma once

#include <cstdint>
#include <span>

#include <boost/asio/awaitable.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/system/error_code.hpp>

namespace quorvan {

// Sends every byte to the non-blocking sink. When the sink has no room, a
// reset of the source (or another pending error on it) ends the wait with
// that error; a source that only closed leaves the write to finish.
boost::asio::awaitable<boost::system::error_code> WriteUnlessSourceFails(boost::asio::ip::tcp::socket& sink,
                                                                         boost::asio::ip::tcp::socket& source,
                                                                         std::span<const std::uint8_t> bytes);

}  // namespace quorvan
