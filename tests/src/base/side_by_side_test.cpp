// FirstOf tells a stopper whose bound was reached from one that was cancelled
// together with the work: only the first drops the work's result.
#include <chrono>
#include <optional>

#include <gtest/gtest.h>

#include <boost/asio/bind_cancellation_slot.hpp>
#include <boost/asio/cancellation_signal.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>

#include "base/as_tuple.h"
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
  std::optional<milliseconds> cancel_after;  // cancels FirstOf itself from outside
  std::optional<error_code> expected;
};

TEST(FirstOfTest, OnlyAReachedBoundDropsTheWork) {
  const Case cases[] = {
      {"work ends first", milliseconds(1), milliseconds(10'000), std::nullopt, error_code{}},
      {"bound reached first", milliseconds(10'000), milliseconds(1), std::nullopt, std::nullopt},
      {"both cancelled from outside", milliseconds(10'000), milliseconds(10'000), milliseconds(1),
       error_code(asio::error::operation_aborted)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    asio::io_context context;
    asio::cancellation_signal cancel;
    std::optional<std::optional<error_code>> result;
    asio::co_spawn(context, FirstOf(TimedWork(c.work), SleepFor(c.bound)),
                   asio::bind_cancellation_slot(cancel.slot(), [&](std::exception_ptr failure, auto value) {
                     ASSERT_FALSE(failure);
                     result = value;
                   }));
    asio::steady_timer canceller(context, c.cancel_after.value_or(milliseconds(0)));
    if (c.cancel_after) canceller.async_wait([&](error_code) { cancel.emit(asio::cancellation_type::terminal); });
    context.run_for(std::chrono::seconds(5));
    ASSERT_TRUE(result) << "FirstOf did not end";
    EXPECT_EQ(*result, c.expected);
  }
}

}  // namespace
}  // namespace quorvan
