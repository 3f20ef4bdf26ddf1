/*
 * Turns a receive that may have been cut into either a whole datagram or an error, using the
 * length that the platform's receive function reports.
 */
#include "udp_receive.h"

#include <boost/asio/cancellation_type.hpp>
#include <boost/asio/error.hpp>
#include <boost/asio/this_coro.hpp>

namespace quorvan {

namespace asio = boost::asio;

asio::awaitable<boost::system::result<std::size_t>> ReceiveWholeDatagram(
    asio::ip::udp::socket& socket, std::span<std::uint8_t> buffer, asio::ip::udp::endpoint& sender) {
  // A receive started after the cancellation was signalled would never end.
  if ((co_await asio::this_coro::cancellation_state).cancelled() != asio::cancellation_type::none) {
    co_return asio::error::make_error_code(asio::error::operation_aborted);
  }
  auto [error, length] = co_await ReceiveDatagramWithItsLength(socket, buffer, sender);
  if (error) co_return error;
  // An exact fit passes. With a 1400-byte buffer, a 1500-byte datagram reports 1500 on POSIX and
  // 1401 on Windows, and both fail here.
  if (length > buffer.size()) co_return asio::error::make_error_code(asio::error::message_size);
  co_return length;
}

}  // namespace quorvan
