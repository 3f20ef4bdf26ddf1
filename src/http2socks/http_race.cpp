#include "http2socks/http_race.h"

#include <array>

#include <boost/asio/steady_timer.hpp>

#include "base/as_tuple.h"

namespace quorvan {

namespace asio = boost::asio;

asio::awaitable<void> SleepFor(std::chrono::steady_clock::duration duration) {
  asio::steady_timer timer(co_await asio::this_coro::executor, duration);
  co_await timer.async_wait(asio::use_awaitable);
}

asio::awaitable<void> ClientClosed(asio::ip::tcp::socket& client) {
  // Readiness first, then a peek that cannot block: a pending peek would
  // take the readiness that a later read waits for.
  auto [wait_error] = co_await client.async_wait(asio::ip::tcp::socket::wait_read, kAsTuple);
  if (wait_error) co_return;
  std::array<char, 1> peeked{};
  boost::system::error_code peek_error;
  const std::size_t size = client.receive(asio::buffer(peeked), asio::socket_base::message_peek, peek_error);
  if (peek_error || size == 0) co_return;
  asio::steady_timer never(co_await asio::this_coro::executor, std::chrono::steady_clock::time_point::max());
  co_await never.async_wait(asio::use_awaitable);
}

}  // namespace quorvan
