// Tasks run side by side on the caller's executor, each ending with an
// exception or a value. A cancel condition decides, as each task ends, whether
// the others are cancelled.
#pragma once

#include <array>
#include <cstddef>
#include <exception>
#include <optional>
#include <type_traits>
#include <utility>

#include <boost/asio/awaitable.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/deferred.hpp>
#include <boost/asio/experimental/parallel_group.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/system/error_code.hpp>

#include "base/exception_error.h"

namespace quorvan {

template <typename T>
struct TaskEnd {
  std::exception_ptr failure;
  T value{};
};

// The exception as an error value, else the task's own result.
inline boost::system::error_code ErrorOf(const TaskEnd<boost::system::error_code>& end) {
  return end.failure ? ErrorFromException(end.failure) : end.value;
}

template <typename A, typename B>
struct SideBySideEnd {
  std::size_t first = 0;  // 0 when `a` ended first, 1 when `b` did
  TaskEnd<A> a;
  TaskEnd<B> b;
};

// Runs both tasks to their end. By default the first to end cancels the other.
template <typename A, typename B, typename CancelCondition = boost::asio::experimental::wait_for_one>
boost::asio::awaitable<SideBySideEnd<A, B>> RunSideBySide(boost::asio::awaitable<A> a, boost::asio::awaitable<B> b,
                                                          CancelCondition condition = CancelCondition()) {
  namespace asio = boost::asio;
  const auto executor = co_await asio::this_coro::executor;
  auto [order, a_failure, a_value, b_failure, b_value] =
      co_await asio::experimental::make_parallel_group(asio::co_spawn(executor, std::move(a), asio::deferred),
                                                       asio::co_spawn(executor, std::move(b), asio::deferred))
          .async_wait(condition, asio::use_awaitable);
  co_return SideBySideEnd<A, B>{order[0], {a_failure, std::move(a_value)}, {b_failure, std::move(b_value)}};
}

// Runs the tasks until the first one ends, cancels the others and returns how
// the first one ended.
template <typename T, typename... Rest>
requires(std::is_same_v<Rest, boost::asio::awaitable<T>>&&...) boost::asio::awaitable<TaskEnd<T>> FirstToEnd(
    boost::asio::awaitable<T> first, Rest... rest) {
  namespace asio = boost::asio;
  const auto executor = co_await asio::this_coro::executor;
  std::array tasks{asio::co_spawn(executor, std::move(first), asio::deferred),
                   asio::co_spawn(executor, std::move(rest), asio::deferred)...};
  auto [order, failures, values] = co_await asio::experimental::make_parallel_group(std::move(tasks))
                                       .async_wait(asio::experimental::wait_for_one(), asio::use_awaitable);
  co_return TaskEnd<T>{failures[order[0]], std::move(values[order[0]])};
}

namespace side_by_side_detail {

// co_spawn hands a default-constructed value on when a task throws: an
// optional has one whatever T is.
template <typename T>
boost::asio::awaitable<std::optional<T>> Optional(boost::asio::awaitable<T> work) {
  co_return co_await std::move(work);
}

}  // namespace side_by_side_detail

// Runs `work` and `stopper` side by side; whichever ends first cancels the
// other, and both have ended when this returns. Empty when `stopper` ended
// first with true: its bound was reached, `work` was cancelled, and what it
// held is released. A stopper that ends with false was cancelled (from
// outside, when both were), which is no reason to drop the work's result. An
// exception of `work` is rethrown.
template <typename T>
boost::asio::awaitable<std::optional<T>> FirstOf(boost::asio::awaitable<T> work, boost::asio::awaitable<bool> stopper) {
  auto end = co_await RunSideBySide(side_by_side_detail::Optional(std::move(work)), std::move(stopper));
  if (end.first == 1 && !end.b.failure && end.b.value) co_return std::nullopt;
  if (end.a.failure) std::rethrow_exception(end.a.failure);
  co_return std::move(end.a.value);
}

}  // namespace quorvan
