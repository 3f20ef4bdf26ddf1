// Runs a coroutine under test on a LoopThread; the test thread waits on the future.
#pragma once

#include <chrono>
#include <future>

#include <boost/asio/awaitable.hpp>
#include <boost/asio/bind_cancellation_slot.hpp>
#include <boost/asio/cancellation_signal.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/use_future.hpp>

#include "loop_thread.h"

namespace quorvan::test {

// Longest wait for something that should happen at once.
inline constexpr std::chrono::seconds kPromptly{5};

template <typename T>
std::future<T> Spawn(LoopThread& loop, boost::asio::awaitable<T> task) {
  return boost::asio::co_spawn(loop.Context(), std::move(task), boost::asio::use_future);
}

// As Spawn, cancellable through `signal` (emit it on the loop's thread).
template <typename T>
std::future<T> SpawnCancellable(LoopThread& loop, boost::asio::cancellation_signal& signal,
                                boost::asio::awaitable<T> task) {
  return boost::asio::co_spawn(loop.Context(), std::move(task),
                               boost::asio::bind_cancellation_slot(signal.slot(), boost::asio::use_future));
}

template <typename T>
bool ReadyPromptly(const std::future<T>& future) {
  return future.wait_for(kPromptly) == std::future_status::ready;
}

}  // namespace quorvan::test
