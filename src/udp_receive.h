// Receiving a datagram whole: one longer than the buffer is an error, never
// a cut datagram passed on as if it were complete.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

#include <boost/asio/awaitable.hpp>
#include <boost/asio/ip/udp.hpp>
#include <boost/system/error_code.hpp>
#include <boost/system/result.hpp>

namespace quorvan {

// Fails with boost::asio::error::message_size when the datagram does not
// fit. Only readiness is awaited, and the datagram is then taken without
// waiting: cancelling this never loses a datagram half taken off the socket.
// Returns operation_aborted at once when the caller is already cancelled.
boost::asio::awaitable<boost::system::result<std::size_t>> ReceiveWholeDatagram(
    boost::asio::ip::udp::socket& socket, std::span<std::uint8_t> buffer,
    boost::asio::ip::udp::endpoint& sender);

// Takes the next datagram off a non-blocking socket and returns its real
// length, which exceeds buffer.size() when it was cut.
std::size_t ReceiveReadyDatagram(boost::asio::ip::udp::socket& socket, std::span<std::uint8_t> buffer,
                                 boost::asio::ip::udp::endpoint& sender, boost::system::error_code& error);

}  // namespace quorvan
