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

// The console handler has no context argument.
StopEvents* active_events = nullptr;

// Runs on a thread of its own that the system creates.
BOOL WINAPI OnConsoleControl(DWORD event) {
  if (event != CTRL_C_EVENT && event != CTRL_BREAK_EVENT) return FALSE;
  active_events->Set(&StopEvents::requested);
  return TRUE;
}

}  // namespace

struct StopSignal::State : StopEvents {};

StopSignal::StopSignal() : state_(std::make_unique<State>()) {
  active_events = state_.get();
  if (!SetConsoleCtrlHandler(OnConsoleControl, TRUE)) {
    active_events = nullptr;
    throw std::runtime_error("cannot install the console control handler");
  }
}

StopSignal::~StopSignal() {
  SetConsoleCtrlHandler(OnConsoleControl, FALSE);
  active_events = nullptr;
}

bool StopSignal::Wait() {
  std::unique_lock lock(state_->mutex);
  state_->changed.wait(lock, [this] { return state_->requested || state_->woken; });
  return state_->requested;
}

void StopSignal::Wake() { state_->Set(&StopEvents::woken); }

}  // namespace quorvan::cli
