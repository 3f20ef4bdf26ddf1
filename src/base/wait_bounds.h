// What bounds a wait on somebody else: a deadline, or the peer going away.
// Each is a stopper for FirstOf.
#pragma once

#include <chrono>
#include <exception>
#include <optional>
#include <utility>

#include <boost/asio/awaitable.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/deferred.hpp>
#include <boost/asio/experimental/parallel_group.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>

#include "base/side_by_side.h"

namespace quorvan {

// Ends after `duration`.
boost::asio::awaitable<void> SleepFor(std::chrono::steady_clock::duration duration);

// Ends once `peer` has closed its sending side or failed. Bytes the peer sent
// are left unread for the caller; while some wait, a close cannot be seen
// without reading them, so from then on this only ends when cancelled.
boost::asio::awaitable<void> WaitForPeerClose(boost::asio::ip::tcp::socket& peer);

// FirstOf(work, SleepFor(timeout)) at a lower price: the deadline is a timer
// operation beside the task rather than a task of its own, and a deadline
// that did not pass ends with an error code instead of an exception. Empty
// when the deadline passed first and `work` was cancelled; an exception of
// `work` is rethrown.
template <typename T>
boost::asio::awaitable<std::optional<T>> WithinDeadline(boost::asio::awaitable<T> work,
                                                        std::chrono::steady_clock::duration timeout) {
  namespace asio = boost::asio;
  const auto executor = co_await asio::this_coro::executor;
  asio::steady_timer deadline(executor, timeout);
  auto [order, failure, value, deadline_error] =
      co_await asio::experimental::make_parallel_group(
          asio::co_spawn(executor, side_by_side_detail::Optional(std::move(work)), asio::deferred),
          deadline.async_wait(asio::deferred))
          .async_wait(asio::experimental::wait_for_one(), asio::use_awaitable);
  if (order[0] == 1 && !deadline_error) co_return std::nullopt;
  if (failure) std::rethrow_exception(failure);
  co_return std::move(value);
}

}  // namespace quorvan
