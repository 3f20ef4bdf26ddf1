#include "udp_receive.h"

#include <boost/asio/cancellation_type.hpp>
#include <boost/asio/error.hpp>
#include <boost/asio/this_coro.hpp>

#include "as_tuple.h"

namespace quorvan {

namespace asio = boost::asio;
using boost::system::error_code;

asio::awaitable<boost::system::result<std::size_t>> ReceiveWholeDatagram(
    asio::ip::udp::socket& socket, std::span<std::uint8_t> buffer, asio::ip::udp::endpoint& sender) {
  error_code error;
  if (!socket.non_blocking()) socket.non_blocking(true, error);
  if (error) co_return error;
  for (;;) {
    // A wait started after the cancellation was signalled would never end.
    if ((co_await asio::this_coro::cancellation_state).cancelled() != asio::cancellation_type::none) {
      co_return asio::error::make_error_code(asio::error::operation_aborted);
    }
    auto [wait_error] = co_await socket.async_wait(asio::ip::udp::socket::wait_read, kAsTuple);
    if (wait_error) co_return wait_error;
    const std::size_t length = ReceiveReadyDatagram(socket, buffer, sender, error);
    if (error == asio::error::would_block) continue;
    if (error) co_return error;
    if (length > buffer.size()) co_return asio::error::make_error_code(asio::error::message_size);
    co_return length;
  }
}

}  // namespace quorvan
