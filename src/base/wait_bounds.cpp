#include "base/wait_bounds.h"

#include <array>
#include <cstdint>

#include <boost/asio/buffer.hpp>
#include <boost/asio/error.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/system/system_error.hpp>

#include "base/as_tuple.h"

namespace quorvan {

namespace asio = boost::asio;
using tcp = asio::ip::tcp;

asio::awaitable<void> SleepFor(std::chrono::steady_clock::duration duration) {
  asio::steady_timer timer(co_await asio::this_coro::executor, duration);
  co_await timer.async_wait(asio::use_awaitable);
}

asio::awaitable<void> WaitForPeerClose(tcp::socket& peer) {
  for (;;) {
    auto [wait_error] = co_await peer.async_wait(tcp::socket::wait_read, kAsTuple);
    if (wait_error == asio::error::operation_aborted) throw boost::system::system_error(wait_error);
    if (wait_error) co_return;
    std::array<std::uint8_t, 1> byte{};
    boost::system::error_code peek_error;
    const std::size_t peeked = peer.receive(asio::buffer(byte), tcp::socket::message_peek, peek_error);
    if (peek_error == asio::error::would_block || peek_error == asio::error::try_again) continue;
    if (peek_error || peeked == 0) co_return;
    // Data waits: the peer is there, and its bytes are not ours to take.
    co_await SleepFor(std::chrono::steady_clock::duration::max());
  }
}

}  // namespace quorvan
