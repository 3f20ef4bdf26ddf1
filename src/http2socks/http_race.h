// Races an operation against an event that makes it moot: a deadline, or the
// client's close while the proxy waits on its behalf.
#pragma once

#include <exception>
#include <optional>
#include <utility>

#include <boost/asio/awaitable.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/deferred.hpp>
#include <boost/asio/experimental/parallel_group.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>

namespace quorvan {

// The operation's result, or nothing when `moot` completed first; the loser
// is cancelled and waited for.
template <typename T>
boost::asio::awaitable<std::optional<T>> UnlessFirst(boost::asio::awaitable<T> operation,
                                                     boost::asio::awaitable<void> moot) {
  namespace asio = boost::asio;
  auto executor = co_await asio::this_coro::executor;
  auto [order, operation_failure, value, moot_failure] =
      co_await asio::experimental::make_parallel_group(asio::co_spawn(executor, std::move(operation), asio::deferred),
                                                       asio::co_spawn(executor, std::move(moot), asio::deferred))
          .async_wait(asio::experimental::wait_for_one(), asio::use_awaitable);
  if (order[0] != 0) co_return std::nullopt;
  if (operation_failure) std::rethrow_exception(operation_failure);
  co_return std::optional<T>(std::move(value));
}

boost::asio::awaitable<void> SleepFor(std::chrono::steady_clock::duration duration);

// Completes when the client closes or resets its connection. Once the client
// has sent more bytes (a body, a next request) a close can no longer be seen
// without reading them, so it then waits until cancelled.
boost::asio::awaitable<void> ClientClosed(boost::asio::ip::tcp::socket& client);

}  // namespace quorvan
