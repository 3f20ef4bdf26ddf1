#include "base/wait_bounds.h"

#include <array>
#include <cstdint>

#include <boost/asio/buffer.hpp>
#include <boost/asio/error.hpp>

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

namespace wait_bounds_detail {

PeerCloseWait::Step PeerCloseWait::Next(const boost::system::error_code& error) {
  if (parked_ || error == asio::error::operation_aborted) return Step::Cancelled;
  if (error) return Step::Closed;
  std::array<std::uint8_t, 1> byte{};
  boost::system::error_code peek_error;
  const std::size_t peeked = peer_.receive(asio::buffer(byte), tcp::socket::message_peek, peek_error);
  if (WouldBlock(peek_error)) return Step::WaitAgain;
  if (peek_error || peeked == 0) return Step::Closed;
  return Step::Park;
}

}  // namespace wait_bounds_detail
}  // namespace quorvan
