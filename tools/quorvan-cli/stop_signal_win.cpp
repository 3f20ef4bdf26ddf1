#include "stop_signal.h"

#include <windows.h>

#include <condition_variable>
#include <mutex>
#include <stdexcept>

namespace quorvan::cli {
namespace {

struct StopEvents {
  std::mutex mutex;
  std::condition_variable changed;
  bool requested = false;
  bool woken = false;

  void Set(bool StopEvents::*flag) {
    {
      std::lock_guard lock(mutex);
      this->*flag = true;
    }
    changed.notify_all();
  }
};

// The console handler has no context argument, and the system calls it on a
// thread of its own at any moment, even while a StopSignal is being destroyed:
// the events it sets live as long as the process.
StopEvents& ProcessEvents() {
  static StopEvents* const events = new StopEvents;
  return *events;
}

BOOL WINAPI OnConsoleControl(DWORD event) {
  if (event != CTRL_C_EVENT && event != CTRL_BREAK_EVENT) return FALSE;
  ProcessEvents().Set(&StopEvents::requested);
  return TRUE;
}

}  // namespace

struct StopSignal::State {
  StopEvents& events = ProcessEvents();
};

StopSignal::StopSignal() : state_(std::make_unique<State>()) {
  {
    std::lock_guard lock(state_->events.mutex);
    state_->events.requested = false;
    state_->events.woken = false;
  }
  if (!SetConsoleCtrlHandler(OnConsoleControl, TRUE)) {
    throw std::runtime_error("cannot install the console control handler");
  }
}

StopSignal::~StopSignal() { SetConsoleCtrlHandler(OnConsoleControl, FALSE); }

bool StopSignal::Wait() {
  StopEvents& events = state_->events;
  std::unique_lock lock(events.mutex);
  events.changed.wait(lock, [&events] { return events.requested || events.woken; });
  return events.requested;
}

void StopSignal::Wake() { state_->events.Set(&StopEvents::woken); }

}  // namespace quorvan::cli
