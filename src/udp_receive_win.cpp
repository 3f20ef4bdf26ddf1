#include "udp_receive.h"

#include <array>

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/error.hpp>
#include <boost/asio/use_awaitable.hpp>

namespace quorvan {

namespace asio = boost::asio;

asio::awaitable<boost::system::result<std::size_t>> ReceiveWholeDatagram(
    asio::ip::udp::socket& socket, std::span<std::uint8_t> buffer, asio::ip::udp::endpoint& sender) {
  // Winsock reports a long datagram as WSAEMSGSIZE, but Asio turns that into
  // success with the cut length. A datagram that reaches the spare byte behind
  // the buffer is therefore too long.
  std::uint8_t spare = 0;
  const std::array<asio::mutable_buffer, 2> buffers{asio::buffer(buffer.data(), buffer.size()),
                                                    asio::buffer(&spare, 1)};
  auto [error, length] =
      co_await socket.async_receive_from(buffers, sender, 0, asio::as_tuple(asio::use_awaitable));
  if (error) co_return error;
  if (length > buffer.size()) co_return asio::error::make_error_code(asio::error::message_size);
  co_return length;
}

}  // namespace quorvan
