#include "udp_receive.h"

#include <array>

#include <boost/asio/buffer.hpp>

#include "as_tuple.h"

namespace quorvan {

boost::asio::awaitable<std::tuple<boost::system::error_code, std::size_t>> ReceiveDatagramWithItsLength(
    boost::asio::ip::udp::socket& socket, std::span<std::uint8_t> buffer, boost::asio::ip::udp::endpoint& sender) {
  // Winsock reports a long datagram as WSAEMSGSIZE, but Asio turns that into
  // success with the cut length. A datagram that reaches the spare byte behind
  // the buffer is therefore too long.
  std::uint8_t spare = 0;
  const std::array<boost::asio::mutable_buffer, 2> buffers{boost::asio::buffer(buffer.data(), buffer.size()),
                                                           boost::asio::buffer(&spare, 1)};
  co_return co_await socket.async_receive_from(buffers, sender, 0, kAsTuple);
}

}  // namespace quorvan
