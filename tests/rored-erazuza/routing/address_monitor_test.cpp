#include "routing/address_monitor.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <vector>

#include "common/text.h"
#include "debug_output_capture.h"
#include "routing/address_monitor_internal.h"

namespace trelvis {
namespace {

using Outcome = AddressChangeWatcher::Outcome;
using std::chrono::milliseconds;

// What the test scripts and what the monitor did, shared with the watcher
// that the monitor owns. With nothing scripted, a wait lasts until the exit
// signal.
struct WatcherScript {
  std::mutex mutex;
  std::condition_variable changed;
  std::deque<std::pair<Outcome, std::int32_t>> events;
  bool exitSignalled = false;
  std::int32_t addressError = 0;
  std::int32_t routeError = 0;
  int addressRequests = 0;
  std::vector<milliseconds> waitBounds;
  int follows = 0;
};

class FakeWatcher final : public AddressChangeWatcher {
 public:
  explicit FakeWatcher(std::shared_ptr<WatcherScript> script) : script_(std::move(script)) {}

  std::int32_t WatchAddresses() override {
    const std::lock_guard lock(script_->mutex);
    ++script_->addressRequests;
    return script_->addressError;
  }
  std::int32_t WatchRoutes() override {
    const std::lock_guard lock(script_->mutex);
    return script_->routeError;
  }
  Outcome Wait(milliseconds bound, std::int32_t& error) override {
    std::unique_lock lock(script_->mutex);
    script_->waitBounds.push_back(bound);
    script_->changed.notify_all();
    script_->changed.wait(lock, [&] { return !script_->events.empty() || script_->exitSignalled; });
    if (script_->events.empty()) {
      script_->exitSignalled = false;
      return Outcome::kExit;
    }
    const auto [outcome, code] = script_->events.front();
    script_->events.pop_front();
    script_->changed.notify_all();
    error = code;
    return outcome;
  }
  void SignalExit() override {
    const std::lock_guard lock(script_->mutex);
    script_->exitSignalled = true;
    script_->changed.notify_all();
  }

 private:
  std::shared_ptr<WatcherScript> script_;
};

class AddressMonitorTest : public ::testing::Test {
 protected:
  AddressMonitorTest() { CopyToField(state_.tapName, u"zeq-route-tap0"); }

  void Start() {
    StartAddressMonitor(state_, lock_, std::make_unique<FakeWatcher>(script_),
                        [script = script_](RoutingState&) {
                          const std::lock_guard lock(script->mutex);
                          ++script->follows;
                        });
  }

  void Queue(std::initializer_list<Outcome> outcomes, std::int32_t error = 0) {
    const std::lock_guard lock(script_->mutex);
    for (const Outcome outcome : outcomes) script_->events.emplace_back(outcome, error);
    script_->changed.notify_all();
  }

  // Until the monitor has begun its count-th wait.
  void WaitForWaits(std::size_t count) {
    std::unique_lock lock(script_->mutex);
    script_->changed.wait(lock, [&] { return script_->waitBounds.size() >= count; });
  }

  std::shared_ptr<WatcherScript> script_ = std::make_shared<WatcherScript>();
  std::timed_mutex lock_;
  RoutingState state_{};
};

TEST_F(AddressMonitorTest, AddressChangeIsReportedAndItsRequestRenewed) {
  ::testing::internal::CaptureStdout();
  ::testing::internal::CaptureStderr();
  Start();
  ASSERT_NE(state_.monitor, nullptr);
  Queue({Outcome::kAddressChanged, Outcome::kQuiet});
  WaitForWaits(3);
  StopAddressMonitor(state_);
  const std::string err = ::testing::internal::GetCapturedStderr();
  EXPECT_EQ(::testing::internal::GetCapturedStdout(),
            "IP Address table changed..\nExit event was signaled.\n");
  if (testing::kDebugLinesOnStderr) {
    EXPECT_EQ(err, "NotifyAddrChange zeq-route-tap0\n");
  }
  EXPECT_EQ(state_.monitor, nullptr);
  EXPECT_EQ(script_->addressRequests, 2);
  EXPECT_EQ(script_->follows, 1);
}

// Many changes in a row make one follow step, after kBurstGuard without one.
TEST_F(AddressMonitorTest, BurstOfChangesIsFollowedOnceItSettles) {
  Start();
  Queue({Outcome::kRouteChanged, Outcome::kRouteChanged, Outcome::kAddressChanged,
         Outcome::kRouteChanged, Outcome::kRouteChanged, Outcome::kQuiet});
  WaitForWaits(7);
  StopAddressMonitor(state_);
  EXPECT_EQ(script_->follows, 1);
  ASSERT_EQ(script_->waitBounds.size(), 7u);
  EXPECT_EQ(script_->waitBounds.front(), kPeriodicRead);
  for (std::size_t i = 1; i < 6; ++i) EXPECT_LE(script_->waitBounds[i], kBurstGuard) << i;
  EXPECT_EQ(script_->waitBounds.back(), kPeriodicRead);
}

// Each quiet period re-reads the table: a notification may never come.
TEST_F(AddressMonitorTest, FailedSubscriptionsLeaveThePeriodicRead) {
  script_->addressError = 50;
  script_->routeError = 1;
  ::testing::internal::CaptureStdout();
  Start();
  Queue({Outcome::kQuiet, Outcome::kQuiet});
  WaitForWaits(3);
  StopAddressMonitor(state_);
  EXPECT_EQ(::testing::internal::GetCapturedStdout(),
            "NotifyAddrChange error...50\nNotifyRouteChange2 error...1\n"
            "Exit event was signaled.\n");
  EXPECT_EQ(script_->follows, 2);
}

TEST_F(AddressMonitorTest, FailedWaitIsReportedAndWatchingGoesOn) {
  ::testing::internal::CaptureStdout();
  Start();
  Queue({Outcome::kFailed}, 6);
  Queue({Outcome::kAddressChanged, Outcome::kQuiet});
  WaitForWaits(4);
  StopAddressMonitor(state_);
  EXPECT_EQ(script_->follows, 2);
  EXPECT_EQ(::testing::internal::GetCapturedStdout(),
            "Wait error: 6\nIP Address table changed..\nExit event was signaled.\n");
}

// The dispatcher stops the monitor while it holds the lock that the
// monitor's follow step takes: the stop must not wait for that step.
TEST_F(AddressMonitorTest, StopByTheLockHolderEndsAWaitingFollowStep) {
  Start();
  {
    const std::lock_guard held(lock_);
    Queue({Outcome::kQuiet});
    {
      std::unique_lock lock(script_->mutex);
      script_->changed.wait(lock, [&] { return script_->events.empty(); });
    }
    StopAddressMonitor(state_);
  }
  EXPECT_EQ(state_.monitor, nullptr);
  EXPECT_EQ(script_->follows, 0);
}

TEST_F(AddressMonitorTest, StartWhileOneRunsKeepsIt) {
  Start();
  AddressMonitor* const running = state_.monitor;
  Start();
  EXPECT_EQ(state_.monitor, running);
  StopAddressMonitor(state_);
  EXPECT_EQ(state_.monitor, nullptr);
  StopAddressMonitor(state_);
  EXPECT_EQ(state_.monitor, nullptr);
}

}  // namespace
}  // namespace trelvis
