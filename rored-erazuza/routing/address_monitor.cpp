/*
 * Runs one background thread that blocks on an AddressChangeWatcher and prints a line for each
 * change it reports. StartAddressMonitor gives the thread a heap record and stores that record in
 * the routing state once the thread exists. StopAddressMonitor takes the record back, signals the
 * watcher and joins before freeing, so the thread cannot outlive either one. The RoutingState must
 * stay alive until then, because the thread reads its TAP name on each change.
 */
#include "routing/address_monitor.h"

#include <system_error>
#include <thread>

#include "common/console_output.h"
#include "common/debug_output.h"
#include "common/text.h"
#include "common/text_format.h"
#include "routing/address_monitor_internal.h"

namespace trelvis {

struct AddressMonitor {
  std::thread thread;
  std::unique_ptr<AddressChangeWatcher> watcher;  // holds the exit signal
  void (*onChange)(RoutingState& context) = nullptr;
  RoutingState* context = nullptr;
};

namespace {

void LogAddressChange(RoutingState& state) {
  WriteDebugLine(FormatText(u"NotifyAddrChange %s", {FieldText(state.tapName)}));
}

void WatchAddressChanges(AddressMonitor& monitor) {
  AddressChangeWatcher& watcher = *monitor.watcher;
  if (!watcher.Pause()) {
    WriteStdout(u"Exit event was signaled.\n");
    return;
  }
  for (;;) {
    // One armed request reports one change, so the loop arms again before each wait.
    if (const auto error = watcher.Arm()) {
      WriteStdout(FormatText(u"NotifyAddrChange error...%d\n", {error}));
      return;
    }
    std::int32_t error = 0;
    switch (watcher.Wait(error)) {
      case AddressChangeWatcher::Outcome::kChanged:
        WriteStdout(u"IP Address table changed..\n");
        if (monitor.onChange != nullptr) monitor.onChange(*monitor.context);
        break;
      case AddressChangeWatcher::Outcome::kExit: WriteStdout(u"Exit event was signaled.\n"); return;
      // A failed wait does not end the monitor; the next Arm either starts a new request or
      // reports why it cannot.
      case AddressChangeWatcher::Outcome::kFailed:
        WriteStdout(FormatText(u"Wait error: %d\n", {error}));
        break;
    }
  }
}

void AddressMonitorThread(AddressMonitor* monitor) {
  try {
    WatchAddressChanges(*monitor);
  } catch (...) {
    // An exception leaving a thread would end the service; the monitor only
    // reports, so it just stops.
  }
}

}  // namespace

void StartAddressMonitor(RoutingState& state, std::unique_ptr<AddressChangeWatcher> watcher) {
  auto monitor = std::make_unique<AddressMonitor>();
  monitor->watcher = std::move(watcher);
  monitor->onChange = LogAddressChange;
  monitor->context = &state;
  try {
    monitor->thread = std::thread(AddressMonitorThread, monitor.get());
  } catch (const std::system_error&) {
    WriteStderr(u"could not start the address monitor\n");
    return;
  }
  // Ownership moves to the state only after the thread has started; on the early return above, the
  // record is freed here and state.monitor is unchanged.
  state.monitor = monitor.release();
}

void StartAddressMonitor(RoutingState& state) {
  StartAddressMonitor(state, CreateSystemAddressChangeWatcher());
}

void StopAddressMonitor(RoutingState& state) {
  std::unique_ptr<AddressMonitor> monitor(state.monitor);
  state.monitor = nullptr;
  if (monitor == nullptr) return;
  // The signal must come before the join, because the thread may be in a wait without a timeout.
  monitor->watcher->SignalExit();
  if (monitor->thread.joinable()) monitor->thread.join();
}

}  // namespace trelvis
