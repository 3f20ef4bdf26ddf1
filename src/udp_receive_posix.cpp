#include "udp_receive.h"

#include <sys/socket.h>

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/error.hpp>
#include <boost/asio/use_awaitable.hpp>

namespace quorvan {

namespace asio = boost::asio;

asio::awaitable<boost::system::result<std::size_t>> ReceiveWholeDatagram(
    asio::ip::udp::socket& socket, std::span<std::uint8_t> buffer, asio::ip::udp::endpoint& sender) {
  // The kernel cuts a long datagram silently; MSG_TRUNC makes it return the
  // datagram's real length instead of the number of bytes copied.
  auto [error, length] = co_await socket.async_receive_from(
      asio::buffer(buffer.data(), buffer.size()), sender, MSG_TRUNC, asio::as_tuple(asio::use_awaitable));
  if (error) co_return error;
  if (length > buffer.size()) co_return asio::error::make_error_code(asio::error::message_size);
  co_return length;
}

}  // namespace quorvan
