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
  std::array<char, 1> peeked{};
  auto [error, size] = co_await client.async_receive(asio::buffer(peeked), asio::socket_base::message_peek, kAsTuple);
  if (error || size == 0) co_return;
  asio::steady_timer never(co_await asio::this_coro::executor, std::chrono::steady_clock::time_point::max());
  co_await never.async_wait(asio::use_awaitable);
}

}  // namespace quorvan
