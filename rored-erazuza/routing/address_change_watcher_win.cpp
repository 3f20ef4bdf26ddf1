// winsock2.h first: windows.h, which the others include, must not bring in
// the older winsock.h.
#include <winsock2.h>

#include <iphlpapi.h>

#include "routing/address_change_watcher.h"

namespace trelvis {
namespace {

constexpr DWORD kPauseBeforeWatchingMs = 2000;

class NotifyAddrChangeWatcher final : public AddressChangeWatcher {
 public:
  NotifyAddrChangeWatcher()
      : exitEvent_(CreateEventW(nullptr, FALSE, FALSE, nullptr)),
        exitEventError_(exitEvent_ == nullptr ? static_cast<std::int32_t>(GetLastError()) : 0) {}
  ~NotifyAddrChangeWatcher() override {
    if (exitEvent_ != nullptr) CloseHandle(exitEvent_);
  }
  NotifyAddrChangeWatcher(const NotifyAddrChangeWatcher&) = delete;
  NotifyAddrChangeWatcher& operator=(const NotifyAddrChangeWatcher&) = delete;

  bool Pause() override {
    // Without an exit event there is nothing to wait on; Arm reports that.
    if (exitEvent_ == nullptr) return true;
    return WaitForSingleObject(exitEvent_, kPauseBeforeWatchingMs) != WAIT_OBJECT_0;
  }

  std::int32_t Arm() override {
    // Without both events every wait would fail at once and the monitor
    // would spin, re-arming.
    if (exitEvent_ == nullptr) return exitEventError_;
    overlapped_ = OVERLAPPED{};
    overlapped_.hEvent = WSACreateEvent();
    if (overlapped_.hEvent == WSA_INVALID_EVENT) return WSAGetLastError();
    HANDLE handle = nullptr;
    const DWORD result = NotifyAddrChange(&handle, &overlapped_);
    if (result == NO_ERROR || result == ERROR_IO_PENDING) return 0;
    const int error = WSAGetLastError();
    WSACloseEvent(overlapped_.hEvent);
    return error != 0 ? error : static_cast<std::int32_t>(result);
  }

  Outcome Wait(std::int32_t& error) override {
    HANDLE waitables[2] = {overlapped_.hEvent, exitEvent_};
    const DWORD signalled = WaitForMultipleObjects(2, waitables, FALSE, INFINITE);
    Outcome outcome = Outcome::kFailed;
    if (signalled == WAIT_OBJECT_0) {
      outcome = Outcome::kChanged;
    } else {
      if (signalled == WAIT_OBJECT_0 + 1) {
        outcome = Outcome::kExit;
      } else {
        error = static_cast<std::int32_t>(GetLastError());
      }
      // The pending request writes into overlapped_ when it completes, so it
      // must not outlive this wait.
      CancelIPChangeNotify(&overlapped_);
    }
    WSACloseEvent(overlapped_.hEvent);
    return outcome;
  }

  void SignalExit() override { SetEvent(exitEvent_); }

 private:
  HANDLE exitEvent_;
  std::int32_t exitEventError_;
  OVERLAPPED overlapped_{};
};

}  // namespace

std::unique_ptr<AddressChangeWatcher> CreateSystemAddressChangeWatcher() {
  return std::make_unique<NotifyAddrChangeWatcher>();
}

}  // namespace trelvis
