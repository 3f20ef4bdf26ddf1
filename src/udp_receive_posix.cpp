#include "udp_receive.h"

#include <sys/socket.h>

#include <boost/asio/buffer.hpp>

namespace quorvan {

std::size_t ReceiveReadyDatagram(boost::asio::ip::udp::socket& socket, std::span<std::uint8_t> buffer,
                                 boost::asio::ip::udp::endpoint& sender, boost::system::error_code& error) {
  // The kernel cuts a long datagram silently; MSG_TRUNC makes it return the
  // datagram's real length instead of the number of bytes copied.
  return socket.receive_from(boost::asio::buffer(buffer.data(), buffer.size()), sender, MSG_TRUNC, error);
}

}  // namespace quorvan
