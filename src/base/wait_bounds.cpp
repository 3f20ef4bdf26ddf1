#include "base/wait_bounds.h"

#include <array>
#include <cstdint>

#include <boost/asio/buffer.hpp>
#include <boost/asio/error.hpp>
#include <boost/asio/steady_timer.hpp>

#include "base/as_tuple.h"
#include "listen/would_block.h"

namespace quorvan {

namespace asio = boost::asio;
using tcp = asio::ip::tcp;

asio::awaitable<bool> SleepFor(std::chrono::steady_clock::duration duration) {
  asio::steady_timer timer(co_await asio::this_coro::executor, duration);
  auto [error] = co_await timer.async_wait(kAsTuple);
  co_return !error;
}

asio::awaitable<bool> WaitForPeerClose(tcp::socket& peer) {
  for (;;) {
    auto [wait_error] = co_await peer.async_wait(tcp::socket::wait_read, kAsTuple);
    if (wait_error == asio::error::operation_aborted) co_return false;
    if (wait_error) co_return true;
    std::array<std::uint8_t, 1> byte{};
    boost::system::error_code peek_error;
    const std::size_t peeked = peer.receive(asio::buffer(byte), tcp::socket::message_peek, peek_error);
    if (WouldBlock(peek_error)) continue;
    if (peek_error || peeked == 0) co_return true;
    // Data waits: the peer is there, and its bytes are not ours to take.
    co_await SleepFor(std::chrono::steady_clock::duration::max());
    co_return false;
  }
}

}  // namespace quorvan
