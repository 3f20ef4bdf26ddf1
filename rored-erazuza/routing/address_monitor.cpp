#include "routing/address_monitor.h"

#include <algorithm>
#include <atomic>
#include <string>
#include <system_error>
#include <thread>

#include "common/console_output.h"
#include "common/debug_output.h"
#include "common/text.h"
#include "common/text_format.h"
#include "routing/address_monitor_internal.h"
#include "routing/default_route_follow.h"

namespace trelvis {

struct AddressMonitor {
  std::thread thread;
  std::unique_ptr<AddressChangeWatcher> watcher;  // holds the exit signal
  std::atomic<bool> stopping{false};
  std::timed_mutex* dispatchLock = nullptr;
  FollowNetwork follow;
  RoutingState* state = nullptr;
  // The record's TAP name as of the last time the monitor held the lock, for
  // the change reports, which do not take it.
  std::u16string tapName;
};

namespace {

using Outcome = AddressChangeWatcher::Outcome;
using Clock = std::chrono::steady_clock;

// How long the monitor waits for the lock before it looks again whether it
// is being stopped by the lock's holder.
constexpr std::chrono::milliseconds kLockRetry{50};

void WatchAddresses(AddressChangeWatcher& watcher) {
  if (const auto error = watcher.WatchAddresses()) {
    WriteStdout(FormatText(u"NotifyAddrChange error...%d\n", {error}));
  }
}

void Report(AddressMonitor& monitor, Outcome outcome, std::int32_t error) {
  if (outcome == Outcome::kAddressChanged) {
    WriteStdout(u"IP Address table changed..\n");
    WriteDebugLine(FormatText(u"NotifyAddrChange %s", {monitor.tapName}));
    WatchAddresses(*monitor.watcher);
  } else if (outcome == Outcome::kFailed) {
    WriteStdout(FormatText(u"Wait error: %d\n", {error}));
  }
}

// Waits until no change has come for kBurstGuard, or kLongestBurst has
// passed; false when the exit signal came.
bool SettleBurst(AddressMonitor& monitor) {
  const auto end = Clock::now() + kLongestBurst;
  for (;;) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - Clock::now());
    if (left.count() <= 0) return true;
    std::int32_t error = 0;
    const Outcome outcome = monitor.watcher->Wait(std::min(kBurstGuard, left), error);
    if (outcome == Outcome::kExit) return false;
    if (outcome == Outcome::kQuiet) return true;
    Report(monitor, outcome, error);
    if (outcome == Outcome::kFailed) return true;
  }
}

// Runs the follow step under the dispatch lock; false when the monitor is
// stopped first (its stopper may hold the lock while it joins the thread).
bool FollowUnderLock(AddressMonitor& monitor) {
  while (!monitor.stopping.load()) {
    if (!monitor.dispatchLock->try_lock_for(kLockRetry)) continue;
    const std::lock_guard lock(*monitor.dispatchLock, std::adopt_lock);
    monitor.follow(*monitor.state);
    monitor.tapName = FieldText(monitor.state->tapName);
    return true;
  }
  return false;
}

void WatchNetwork(AddressMonitor& monitor) {
  AddressChangeWatcher& watcher = *monitor.watcher;
  WatchAddresses(watcher);
  if (const auto error = watcher.WatchRoutes()) {
    WriteStdout(FormatText(u"NotifyRouteChange2 error...%d\n", {error}));
  }
  for (;;) {
    std::int32_t error = 0;
    const Outcome outcome = watcher.Wait(kPeriodicRead, error);
    if (outcome == Outcome::kExit) break;
    if (outcome != Outcome::kQuiet) {
      Report(monitor, outcome, error);
      if (outcome != Outcome::kFailed && !SettleBurst(monitor)) break;
    }
    if (!FollowUnderLock(monitor)) break;
  }
  WriteStdout(u"Exit event was signaled.\n");
}

void AddressMonitorThread(AddressMonitor* monitor) {
  try {
    WatchNetwork(*monitor);
  } catch (...) {
    // An exception leaving a thread would end the service; the monitor just
    // stops, and the configuration stays as it is.
  }
}

}  // namespace

void StartAddressMonitor(RoutingState& state, std::timed_mutex& dispatchLock,
                         std::unique_ptr<AddressChangeWatcher> watcher, FollowNetwork follow) {
  if (state.monitor != nullptr) return;
  auto monitor = std::make_unique<AddressMonitor>();
  monitor->watcher = std::move(watcher);
  monitor->dispatchLock = &dispatchLock;
  monitor->follow = std::move(follow);
  monitor->state = &state;
  monitor->tapName = FieldText(state.tapName);
  try {
    monitor->thread = std::thread(AddressMonitorThread, monitor.get());
  } catch (const std::system_error&) {
    WriteStderr(u"could not start the address monitor\n");
    return;
  }
  state.monitor = monitor.release();
}

void StartAddressMonitor(RoutingState& state, std::timed_mutex& dispatchLock) {
  StartAddressMonitor(state, dispatchLock, CreateSystemAddressChangeWatcher(),
                      FollowSystemDefaultRoute);
}

void StopAddressMonitor(RoutingState& state) {
  std::unique_ptr<AddressMonitor> monitor(state.monitor);
  state.monitor = nullptr;
  if (monitor == nullptr) return;
  monitor->stopping.store(true);
  monitor->watcher->SignalExit();
  if (monitor->thread.joinable()) monitor->thread.join();
}

}  // namespace trelvis
