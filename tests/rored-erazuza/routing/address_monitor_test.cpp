/*
 * Drives the address monitor's thread with a scripted watcher and checks its output, its pauses
 * and its change requests. The monitor owns the watcher, so test and watcher meet in a shared
 * script guarded by one mutex. The thread pauses once, then requests and waits in turn until the
 * exit signal or a failed request. Captured output and counters are read only after
 * StopAddressMonitor, by which time the thread must have finished.
 */
#include "routing/address_monitor.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>

#include "common/text.h"
#include "debug_output_capture.h"
#include "routing/address_monitor_internal.h"

namespace trelvis {
namespace {

using Outcome = AddressChangeWatcher::Outcome;

// What the test scripts and what the monitor did, shared with the watcher
// that the monitor owns.
struct WatcherScript {
  std::mutex mutex;
  std::condition_variable changed;
  std::deque<std::pair<Outcome, std::int32_t>> events;  // handed out before an exit
  // Stays set until a pause or a wait uses it up, so a signal raised before the thread gets there
  // is not lost.
  bool exitSignalled = false;
  std::int32_t armError = 0;
  bool pauseUntilExit = false;  // the pause lasts until the exit signal
  int pauses = 0;
  int arms = 0;
};

class FakeWatcher final : public AddressChangeWatcher {
 public:
  explicit FakeWatcher(std::shared_ptr<WatcherScript> script) : script_(std::move(script)) {}

  bool Pause() override {
    std::unique_lock lock(script_->mutex);
    ++script_->pauses;
    if (!script_->pauseUntilExit) return true;
    // Waiting releases the mutex, without which SignalExit could never set the flag.
    script_->changed.wait(lock, [&] { return script_->exitSignalled; });
    // Cleared on use, so that a later monitor on the same script does not end on an old signal.
    script_->exitSignalled = false;
    return false;
  }
  std::int32_t Arm() override {
    std::lock_guard lock(script_->mutex);
    ++script_->arms;
    return script_->armError;
  }
  Outcome Wait(std::int32_t& error) override {
    std::unique_lock lock(script_->mutex);
    script_->changed.wait(lock, [&] { return !script_->events.empty() || script_->exitSignalled; });
    // Queued events go first even when the exit is already signalled: two changes followed by a
    // stop yield changed, changed, exit. This keeps the expected output independent of thread
    // timing.
    if (script_->events.empty()) {
      script_->exitSignalled = false;
      return Outcome::kExit;
    }
    // This is a copy, not a reference, because pop_front destroys the element.
    const auto [outcome, code] = script_->events.front();
    script_->events.pop_front();
    error = code;
    return outcome;
  }
  void SignalExit() override {
    std::lock_guard lock(script_->mutex);
    script_->exitSignalled = true;
    script_->changed.notify_all();
  }

 private:
  std::shared_ptr<WatcherScript> script_;
};

class AddressMonitorTest : public ::testing::Test {
 protected:
  AddressMonitorTest() { CopyToField(state_.tapName, u"zeq-route-tap0"); }

  // Each start gets a new watcher on the same script, so the counters add up over restarts.
  void Start() { StartAddressMonitor(state_, std::make_unique<FakeWatcher>(script_)); }

  void Queue(Outcome outcome, std::int32_t error = 0) {
    std::lock_guard lock(script_->mutex);
    script_->events.emplace_back(outcome, error);
    script_->changed.notify_all();
  }

  std::shared_ptr<WatcherScript> script_ = std::make_shared<WatcherScript>();
  RoutingState state_{};
};

TEST_F(AddressMonitorTest, ReportsEachChangeUntilStopped) {
  ::testing::internal::CaptureStdout();
  ::testing::internal::CaptureStderr();
  Start();
  ASSERT_NE(state_.monitor, nullptr);
  Queue(Outcome::kChanged);
  Queue(Outcome::kChanged);
  StopAddressMonitor(state_);
  const std::string err = ::testing::internal::GetCapturedStderr();
  EXPECT_EQ(::testing::internal::GetCapturedStdout(),
            "IP Address table changed..\n"
            "IP Address table changed..\n"
            "Exit event was signaled.\n");
  if (testing::kDebugLinesOnStderr) {
    // One line for each change and none for the exit; checked only in builds that send debug lines
    // to standard error.
    EXPECT_EQ(err, "NotifyAddrChange zeq-route-tap0\nNotifyAddrChange zeq-route-tap0\n");
  }
  EXPECT_EQ(state_.monitor, nullptr);
  EXPECT_EQ(script_->pauses, 1);
  // Two requests were answered by changes, and the third was pending when the exit came.
  EXPECT_EQ(script_->arms, 3);  // a new request after each change
}

TEST_F(AddressMonitorTest, FailedWaitIsReportedAndWatchingGoesOn) {
  ::testing::internal::CaptureStdout();
  Start();
  Queue(Outcome::kFailed, 6);
  Queue(Outcome::kChanged);
  StopAddressMonitor(state_);
  EXPECT_EQ(::testing::internal::GetCapturedStdout(),
            "Wait error: 6\nIP Address table changed..\nExit event was signaled.\n");
}

TEST_F(AddressMonitorTest, FailedChangeRequestEndsTheThreadAndStopStillJoins) {
  // Each request would fail with 50, so the single one counted below shows that the thread does
  // not retry. Stop must still clear the monitor although its thread may already have ended by
  // itself.
  script_->armError = 50;
  ::testing::internal::CaptureStdout();
  Start();
  StopAddressMonitor(state_);
  EXPECT_EQ(::testing::internal::GetCapturedStdout(), "NotifyAddrChange error...50\n");
  EXPECT_EQ(state_.monitor, nullptr);
  EXPECT_EQ(script_->arms, 1);
}

TEST_F(AddressMonitorTest, StopDuringThePauseEndsTheThreadBeforeAnyRequest) {
  script_->pauseUntilExit = true;
  ::testing::internal::CaptureStdout();
  Start();
  StopAddressMonitor(state_);
  EXPECT_EQ(::testing::internal::GetCapturedStdout(), "Exit event was signaled.\n");
  // The pause returned false, so the thread left before its first request.
  EXPECT_EQ(script_->arms, 0);
}

TEST_F(AddressMonitorTest, StopWithoutMonitorDoesNothing) {
  StopAddressMonitor(state_);
  EXPECT_EQ(state_.monitor, nullptr);
}

TEST_F(AddressMonitorTest, RestartLeavesOneMonitor) {
  ::testing::internal::CaptureStdout();
  Start();
  StopAddressMonitor(state_);
  Start();
  StopAddressMonitor(state_);
  EXPECT_EQ(::testing::internal::GetCapturedStdout(),
            "Exit event was signaled.\nExit event was signaled.\n");
  // One pause for each start, counted in the script that both watchers share.
  EXPECT_EQ(script_->pauses, 2);
}

}  // namespace
}  // namespace trelvis
