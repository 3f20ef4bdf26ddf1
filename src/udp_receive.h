// Receiving a datagram whole: one longer than the buffer is an error, never
// a cut datagram passed on as if it were complete.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <tuple>

#include <boost/asio/awaitable.hpp>
#include <boost/asio/ip/udp.hpp>
#include <boost/system/error_code.hpp>
#include <boost/system/result.hpp>

namespace quorvan {

// Fails with boost::asio::error::message_size when the datagram does not
// fit. A cancelled receive takes nothing off the socket, and one that has
// taken a datagram completes with it, so cancelling never loses a datagram.
// Returns operation_aborted at once when the caller is already cancelled.
boost::asio::awaitable<boost::system::result<std::size_t>> ReceiveWholeDatagram(
    boost::asio::ip::udp::socket& socket, std::span<std::uint8_t> buffer,
    boost::asio::ip::udp::endpoint& sender);

// One receive that reports the datagram's real length, which exceeds
// buffer.size() when it was cut. Each platform learns it its own way.
boost::asio::awaitable<std::tuple<boost::system::error_code, std::size_t>> ReceiveDatagramWithItsLength(
    boost::asio::ip::udp::socket& socket, std::span<std::uint8_t> buffer,
    boost::asio::ip::udp::endpoint& sender);

}  // namespace quorvan
