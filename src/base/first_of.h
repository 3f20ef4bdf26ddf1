// Bounding an awaited operation by another one: a deadline, or the peer
// going away while we wait on somebody else.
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
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>

namespace quorvan {
namespace first_of_detail {

// co_spawn hands a default-constructed value on when the work throws: an
// optional has one whatever T is.
template <typename T>
boost::asio::awaitable<std::optional<T>> Optional(boost::asio::awaitable<T> work) {
  co_return co_await std::move(work);
}

}  // namespace first_of_detail

// Runs `work` and `stopper` side by side; whichever ends first cancels the
// other, and both have ended when this returns. Empty when `stopper` ended
// first: `work` was cancelled, and what it held is released. An exception of
// `work` is rethrown.
template <typename T>
boost::asio::awaitable<std::optional<T>> FirstOf(boost::asio::awaitable<T> work, boost::asio::awaitable<void> stopper) {
  namespace asio = boost::asio;
  const auto executor = co_await asio::this_coro::executor;
  auto [order, work_failure, work_result, stopper_failure] =
      co_await asio::experimental::make_parallel_group(
          asio::co_spawn(executor, first_of_detail::Optional(std::move(work)), asio::deferred),
          asio::co_spawn(executor, std::move(stopper), asio::deferred))
          .async_wait(asio::experimental::wait_for_one(), asio::use_awaitable);
  if (order[0] == 1 && !stopper_failure) co_return std::nullopt;
  if (work_failure) std::rethrow_exception(work_failure);
  co_return std::move(work_result);
}

// Ends after `duration`.
boost::asio::awaitable<void> SleepFor(std::chrono::steady_clock::duration duration);

// Ends once `peer` has closed its sending side or failed. Bytes the peer sent
// are left unread for the caller; while some wait, a close cannot be seen
// without reading them, so from then on this only ends when cancelled.
boost::asio::awaitable<void> WaitForPeerClose(boost::asio::ip::tcp::socket& peer);

}  // namespace quorvan
