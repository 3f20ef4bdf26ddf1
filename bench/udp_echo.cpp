/*
 * Echoes datagrams one at a time in a coroutine that ends on a receive error and ignores send
 * errors. The 64 KiB buffer holds the largest UDP payload, so no datagram is truncated.
 */
#include "udp_echo.h"

#include <array>
#include <cstdint>

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/use_awaitable.hpp>

namespace zeq::bench {

namespace asio = boost::asio;

asio::awaitable<void> EchoDatagrams(asio::ip::udp::socket socket) {
  constexpr auto kAsTuple = asio::as_tuple(asio::use_awaitable);
  std::array<std::uint8_t, 65536> buffer;
  for (;;) {
    asio::ip::udp::endpoint source;
    auto [receive_error, n] = co_await socket.async_receive_from(asio::buffer(buffer), source, kAsTuple);
    // This reports that an earlier answer found no listener, not that the socket has failed.
    if (receive_error == asio::error::connection_refused) continue;
    if (receive_error) co_return;
    co_await socket.async_send_to(asio::buffer(buffer.data(), n), source, kAsTuple);
  }
}

}  // namespace zeq::bench
