// ResultWithinBound tells a stopper whose bound was reached from one that was
// cancelled together with the work: only the first drops the work's result,
// whether the two are tasks, plain operations or a task against an operation.
#include <chrono>
#include <optional>
#include <string>
#include <utility>

#include <gtest/gtest.h>

#include <boost/asio/bind_cancellation_slot.hpp>
#include <boost/asio/cancellation_signal.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/deferred.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>

#include "base/as_tuple.h"
#include "base/side_by_side.h"
#include "base/wait_bounds.h"

namespace quorvan {
namespace {

namespace asio = boost::asio;
using boost::system::error_code;
using std::chrono::milliseconds;

// Work that ends with how its wait ended, one step after it: work that winds
// down ends after a stopper cancelled at the same moment.
asio::awaitable<error_code> TimedWork(milliseconds duration) {
  co_await asio::this_coro::throw_if_cancelled(false);
  const auto executor = co_await asio::this_coro::executor;
  asio::steady_timer timer(executor, duration);
  auto [error] = co_await timer.async_wait(kAsTuple);
  co_await asio::post(executor, kAsTuple);
  co_return error;
}

struct Case {
  const char* name;
  milliseconds work;
  milliseconds bound;
  std::optional<milliseconds> cancel_after;   // cancels the race itself from outside
  std::optional<milliseconds> give_up_after;  // ends the stopper alone, its bound unreached
  std::optional<error_code> expected;
};

asio::awaitable<bool> GiveUpAfter(milliseconds duration) {
  co_await SleepFor(duration);
  co_return false;
}

asio::awaitable<std::optional<error_code>> TimedTask(const Case& c) {
  return ResultWithinBound(TimedWork(c.work), c.give_up_after ? GiveUpAfter(*c.give_up_after) : SleepFor(c.bound));
}

// Two timers' waits as the work and the stopper; giving up cancels the
// stopper's timer.
asio::awaitable<std::optional<error_code>> TimedOperation(const Case& c) {
  const auto executor = co_await asio::this_coro::executor;
  asio::steady_timer work_timer(executor, c.work);
  asio::steady_timer bound_timer(executor, c.bound);
  asio::steady_timer give_up(executor, c.give_up_after.value_or(milliseconds(0)));
  if (c.give_up_after) give_up.async_wait([&bound_timer](error_code) { bound_timer.cancel(); });
  co_return co_await ResultWithinBound(work_timer.async_wait(asio::deferred), bound_timer.async_wait(asio::deferred));
}

// A task as the work against a timer's wait as the stopper.
asio::awaitable<std::optional<error_code>> TimedTaskAgainstOperation(const Case& c) {
  const auto executor = co_await asio::this_coro::executor;
  asio::steady_timer bound_timer(executor, c.bound);
  asio::steady_timer give_up(executor, c.give_up_after.value_or(milliseconds(0)));
  if (c.give_up_after) give_up.async_wait([&bound_timer](error_code) { bound_timer.cancel(); });
  co_return co_await ResultWithinBound(TimedWork(c.work), bound_timer.async_wait(asio::deferred));
}

TEST(ResultWithinBoundTest, OnlyAReachedBoundDropsTheWork) {
  const Case cases[] = {
      {"work ends first", milliseconds(1), milliseconds(10'000), std::nullopt, std::nullopt, error_code{}},
      {"bound reached first", milliseconds(10'000), milliseconds(1), std::nullopt, std::nullopt, std::nullopt},
      {"both cancelled from outside", milliseconds(10'000), milliseconds(10'000), milliseconds(1), std::nullopt,
       error_code(asio::error::operation_aborted)},
      // The stopper ends first but its bound is not reached: the work is
      // cancelled, and how it ended is the result.
      {"stopper gives up first", milliseconds(10'000), milliseconds(10'000), std::nullopt, milliseconds(1),
       error_code(asio::error::operation_aborted)},
  };
  const std::pair<const char*, decltype(&TimedTask)> races[] = {
      {"tasks", &TimedTask},
      {"operations", &TimedOperation},
      {"task against an operation", &TimedTaskAgainstOperation}};
  for (const auto& [race_name, race] : races) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(race_name) + ": " + c.name);
      asio::io_context context;
      asio::cancellation_signal cancel;
      std::optional<std::optional<error_code>> result;
      asio::co_spawn(context, race(c),
                     asio::bind_cancellation_slot(cancel.slot(), [&](std::exception_ptr failure, auto value) {
                       ASSERT_FALSE(failure);
                       result = value;
                     }));
      asio::steady_timer canceller(context, c.cancel_after.value_or(milliseconds(0)));
      if (c.cancel_after) canceller.async_wait([&](error_code) { cancel.emit(asio::cancellation_type::terminal); });
      context.run_for(std::chrono::seconds(5));
      ASSERT_TRUE(result) << "the race did not end";
      EXPECT_EQ(*result, c.expected);
    }
  }
}

}  // namespace
}  // namespace quorvan
