// Where the pool puts a new connection: on the worker carrying the fewest, the
// first of them on a tie, with every placement counted for exactly as long as
// it lives.
#include "listen/connection_pool.h"

#include <chrono>
#include <future>
#include <optional>
#include <thread>
#include <utility>

#include <gtest/gtest.h>

#include <boost/asio/experimental/channel.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/system/error_code.hpp>

namespace quorvan {
namespace {

namespace asio = boost::asio;
using Release = asio::experimental::channel<void(boost::system::error_code)>;

asio::awaitable<void> WaitForRelease(Release& release, std::promise<void>& ended) {
  co_await release.async_receive(asio::use_awaitable);
  ended.set_value();
}

TEST(ConnectionPoolTest, PlacesOnTheLeastLoadedWorkerAndCountsEachPlacementWhileItLives) {
  using Placement = ConnectionPool::Placement;
  ConnectionPool pool(3);
  ConnectionPool::Worker& first = pool.LeastLoaded();
  EXPECT_EQ(&pool.LeastLoaded(), &first) << "nothing placed: the first worker, every time";

  std::optional<Placement> a(std::in_place, first);
  ConnectionPool::Worker& second = pool.LeastLoaded();
  ASSERT_NE(&second, &first);
  Placement b(second);
  ConnectionPool::Worker& third = pool.LeastLoaded();
  ASSERT_NE(&third, &first);
  ASSERT_NE(&third, &second);
  Placement c(third);
  EXPECT_EQ(&pool.LeastLoaded(), &first) << "one each: a tie goes to the first";

  std::optional<Placement> d(std::in_place, first);
  EXPECT_EQ(&pool.LeastLoaded(), &second) << "two on the first";
  a.reset();
  EXPECT_EQ(&pool.LeastLoaded(), &first) << "a gave its count up";

  // Two on the first again; a placement moved from counts nothing when it goes.
  a.emplace(first);
  Placement e = std::move(*d);
  d.reset();
  EXPECT_EQ(&pool.LeastLoaded(), &second);
  // Assigned over, a placement gives up its own worker for the other's.
  c = std::move(b);
  EXPECT_EQ(&pool.LeastLoaded(), &third) << "c now counts on the second, third has none";
}

TEST(ConnectionPoolTest, ASpawnedTaskCountsOnItsWorkerUntilItEnds) {
  ConnectionPool pool(2);
  ConnectionPool::Worker& worker = pool.LeastLoaded();
  Release release(worker.Executor(), 1);
  std::promise<void> ended;
  SpawnConnectionTask(worker.Executor(), WaitForRelease(release, ended), ConnectionPool::Placement(worker));
  EXPECT_NE(&pool.LeastLoaded(), &worker);

  asio::post(worker.Executor(), [&release] { release.try_send(boost::system::error_code{}); });
  ASSERT_EQ(ended.get_future().wait_for(std::chrono::seconds(5)), std::future_status::ready);
  // The handler holding the placement goes just after the task's end.
  for (int i = 0; i < 500 && &pool.LeastLoaded() != &worker; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  EXPECT_EQ(&pool.LeastLoaded(), &worker);
}

}  // namespace
}  // namespace quorvan
