#include "udp_receive.h"

#include <sys/socket.h>

#include <boost/asio/buffer.hpp>

#include "as_tuple.h"

namespace quorvan {

boost::asio::awaitable<std::tuple<boost::system::error_code, std::size_t>> ReceiveDatagramWithItsLength(
    boost::asio::ip::udp::socket& socket, std::span<std::uint8_t> buffer, boost::asio::ip::udp::endpoint& sender) {
  // The kernel cuts a long datagram silently; MSG_TRUNC makes it return the
  // datagram's real length instead of the number of bytes copied.
  co_return co_await socket.async_receive_from(boost::asio::buffer(buffer.data(), buffer.size()), sender, MSG_TRUNC,
                                               kAsTuple);
}

}  // namespace quorvan
