// Tasks run side by side on the caller's executor, each ending with an
// exception or a value. A cancel condition decides, as each task ends, whether
// the others are cancelled. A work raced against a stopper, a task or a timer,
// hands on its result unless the stopper reached its bound first.
#pragma once

#include <array>
#include <cstddef>
#include <exception>
#include <optional>
#include <tuple>
#include <type_traits>
#include <utility>

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/async_result.hpp>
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
requires(std::is_same_v<Rest, boost::asio::awaitable<T>>&&...) boost::asio::awaitable<TaskEnd<T>> FirstTaskEnd(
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

// An operation started with `boost::asio::deferred`, not yet running.
template <typename T>
concept AsyncOperation = boost::asio::is_async_operation<T>::value;

// co_spawn hands a default-constructed value on when a task throws: a task
// whose result has none is wrapped in an optional, which has one whatever T is.
template <typename T>
boost::asio::awaitable<std::optional<T>> Optional(boost::asio::awaitable<T> work) {
  co_return co_await std::move(work);
}
template <typename T>
auto Spawnable(boost::asio::awaitable<T> work) {
  if constexpr (std::is_default_constructible_v<T>) {
    return work;
  } else {
    return Optional(std::move(work));
  }
}

// A stopper as a deferred operation: a task is spawned, an operation is one.
template <typename Executor>
auto AsOperation(const Executor& executor, boost::asio::awaitable<bool> task) {
  return boost::asio::co_spawn(executor, std::move(task), boost::asio::deferred);
}
template <typename Executor, AsyncOperation Operation>
Operation AsOperation(const Executor&, Operation operation) {
  return operation;
}

// What the completion of a stopper says: a timer's wait or a stopper task
// that was cancelled did not reach its bound.
inline bool BoundReached(const std::tuple<boost::system::error_code>& timer_wait) { return !std::get<0>(timer_wait); }
inline bool BoundReached(const std::tuple<bool>& operation) { return std::get<0>(operation); }
inline bool BoundReached(const std::tuple<std::exception_ptr, bool>& task) {
  return !std::get<0>(task) && std::get<1>(task);
}

// What the completion of a work hands on: an operation's error code, or how
// a spawned task ended.
inline boost::system::error_code WorkEnd(boost::system::error_code error) { return error; }
template <typename T>
TaskEnd<T> WorkEnd(std::exception_ptr failure, T value) {
  return {failure, std::move(value)};
}

// Both deferred operations side by side, as one deferred operation that
// completes with the work's end, or empty when the stopper completed first
// having reached its bound. No coroutine of its own, so a race of two plain
// operations costs no more than their group.
template <typename Work, typename Stopper>
auto Race(Work work, Stopper stopper) {
  namespace asio = boost::asio;
  return asio::experimental::make_parallel_group(std::move(work)(asio::as_tuple(asio::deferred)),
                                                 std::move(stopper)(asio::as_tuple(asio::deferred)))
      .async_wait(asio::experimental::wait_for_one(),
                  asio::deferred([](std::array<std::size_t, 2> order, auto work_values, auto stopper_values) {
                    auto work_end = std::apply([](auto&&... values) { return WorkEnd(std::move(values)...); },
                                               std::move(work_values));
                    using Result = std::optional<decltype(work_end)>;
                    const bool stopped = order[0] == 1 && BoundReached(stopper_values);
                    return asio::deferred.values(stopped ? Result() : Result(std::move(work_end)));
                  }));
}

}  // namespace side_by_side_detail

// Runs `operation`, a deferred operation that completes with an error code,
// against `timer_wait`, a deferred wait of a timer; whichever completes first
// cancels the other. Empty when the timer expired first. A wait cancelled from
// outside (with the operation) is no time-out: the operation's error stands.
template <side_by_side_detail::AsyncOperation Operation, side_by_side_detail::AsyncOperation TimerWait>
auto ResultWithinBound(Operation operation, TimerWait timer_wait) {
  return side_by_side_detail::Race(std::move(operation), std::move(timer_wait));
}

// Runs `work` and `stopper` side by side; whichever ends first cancels the
// other, and both have ended when this returns. Empty when `stopper` ended
// first with true: its bound was reached, `work` was cancelled, and what it
// held is released. A stopper that ends with false was cancelled (from
// outside, when both were), which is no reason to drop the work's result. An
// exception of `work` is rethrown.
// The stopper may also be a deferred operation (a timer's wait, the
// peer-close wait), which needs no coroutine.
template <typename T, typename Stopper>
requires(std::is_same_v<Stopper, boost::asio::awaitable<bool>> || side_by_side_detail::AsyncOperation<Stopper>)
    boost::asio::awaitable<std::optional<T>> ResultWithinBound(boost::asio::awaitable<T> work, Stopper stopper) {
  namespace asio = boost::asio;
  const auto executor = co_await asio::this_coro::executor;
  auto end = co_await side_by_side_detail::Race(
      asio::co_spawn(executor, side_by_side_detail::Spawnable(std::move(work)), asio::deferred),
      side_by_side_detail::AsOperation(executor, std::move(stopper)));
  if (!end) co_return std::nullopt;
  if (end->failure) std::rethrow_exception(end->failure);
  co_return std::move(end->value);
}

}  // namespace quorvan
