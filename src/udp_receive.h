// Receiving a datagram whole: one longer than the buffer is an error, never
// a cut datagram passed on as if it were complete.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

#include <boost/asio/awaitable.hpp>
#include <boost/asio/ip/udp.hpp>
#include <boost/system/result.hpp>

namespace quorvan {

// Fails with boost::asio::error::message_size when the datagram does not fit.
boost::asio::awaitable<boost::system::result<std::size_t>> ReceiveWholeDatagram(
    boost::asio::ip::udp::socket& socket, std::span<std::uint8_t> buffer,
    boost::asio::ip::udp::endpoint& sender);

}  // namespace quorvan
