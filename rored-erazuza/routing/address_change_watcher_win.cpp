// winsock2.h first: windows.h, which the others include, must not bring in
// the older winsock.h. The route-change API in iphlpapi.h needs the IP
// definitions of ws2tcpip.h.
#include <winsock2.h>

#include <ws2tcpip.h>

#include <iphlpapi.h>

#include <array>

#include "routing/address_change_watcher.h"

namespace trelvis {
namespace {

// Address changes come from one NotifyAddrChange request at a time; route
// changes from a NotifyRouteChange2 callback, which sets an auto-reset event.
class NotifyChangeWatcher final : public AddressChangeWatcher {
 public:
  NotifyChangeWatcher()
      : exitEvent_(CreateEventW(nullptr, FALSE, FALSE, nullptr)),
        exitEventError_(exitEvent_ == nullptr ? static_cast<std::int32_t>(GetLastError()) : 0),
        routeEvent_(CreateEventW(nullptr, FALSE, FALSE, nullptr)),
        routeEventError_(routeEvent_ == nullptr ? static_cast<std::int32_t>(GetLastError()) : 0) {}
  ~NotifyChangeWatcher() override {
    // Waits for a callback under way, so the route event outlives it.
    if (routeNotification_ != nullptr) CancelMibChangeNotify2(routeNotification_);
    EndAddressRequest();
    if (routeEvent_ != nullptr) CloseHandle(routeEvent_);
    if (exitEvent_ != nullptr) CloseHandle(exitEvent_);
  }
  NotifyChangeWatcher(const NotifyChangeWatcher&) = delete;
  NotifyChangeWatcher& operator=(const NotifyChangeWatcher&) = delete;

  std::int32_t WatchAddresses() override {
    // Without the exit event every wait would fail at once and the monitor
    // would spin.
    if (exitEvent_ == nullptr) return exitEventError_;
    if (addressRequestPending_) return 0;
    overlapped_ = OVERLAPPED{};
    overlapped_.hEvent = WSACreateEvent();
    if (overlapped_.hEvent == WSA_INVALID_EVENT) return WSAGetLastError();
    HANDLE handle = nullptr;
    const DWORD result = NotifyAddrChange(&handle, &overlapped_);
    if (result == NO_ERROR || result == ERROR_IO_PENDING) {
      addressRequestPending_ = true;
      return 0;
    }
    const int error = WSAGetLastError();
    WSACloseEvent(overlapped_.hEvent);
    return error != 0 ? error : static_cast<std::int32_t>(result);
  }

  std::int32_t WatchRoutes() override {
    if (exitEvent_ == nullptr) return exitEventError_;
    if (routeEvent_ == nullptr) return routeEventError_;
    const DWORD result =
        NotifyRouteChange2(AF_INET, &RouteChanged, this, FALSE, &routeNotification_);
    if (result == NO_ERROR) return 0;
    routeNotification_ = nullptr;
    return static_cast<std::int32_t>(result);
  }

  Outcome Wait(std::chrono::milliseconds bound, std::int32_t& error) override {
    // The exit event first: when several are set, the lowest index wins.
    std::array<HANDLE, 3> waitables{exitEvent_};
    std::array<Outcome, 3> outcomes{Outcome::kExit};
    DWORD count = 1;
    if (routeEvent_ != nullptr) {
      waitables[count] = routeEvent_;
      outcomes[count++] = Outcome::kRouteChanged;
    }
    if (addressRequestPending_) {
      waitables[count] = overlapped_.hEvent;
      outcomes[count++] = Outcome::kAddressChanged;
    }
    const DWORD signalled =
        WaitForMultipleObjects(count, waitables.data(), FALSE, static_cast<DWORD>(bound.count()));
    if (signalled == WAIT_TIMEOUT) return Outcome::kQuiet;
    if (signalled >= WAIT_OBJECT_0 + count) {
      error = static_cast<std::int32_t>(GetLastError());
      return Outcome::kFailed;
    }
    const Outcome outcome = outcomes[signalled - WAIT_OBJECT_0];
    if (outcome == Outcome::kAddressChanged) {
      // Answered: the request is over, and a new one follows.
      WSACloseEvent(overlapped_.hEvent);
      addressRequestPending_ = false;
    }
    return outcome;
  }

  void SignalExit() override { SetEvent(exitEvent_); }

 private:
  static void WINAPI RouteChanged(void* context, MIB_IPFORWARD_ROW2* /*row*/,
                                  MIB_NOTIFICATION_TYPE /*type*/) {
    SetEvent(static_cast<NotifyChangeWatcher*>(context)->routeEvent_);
  }

  // A pending request writes into overlapped_ when it completes, so it must
  // not outlive the watcher.
  void EndAddressRequest() {
    if (!addressRequestPending_) return;
    CancelIPChangeNotify(&overlapped_);
    WSACloseEvent(overlapped_.hEvent);
    addressRequestPending_ = false;
  }

  HANDLE exitEvent_;
  std::int32_t exitEventError_;
  HANDLE routeEvent_;
  std::int32_t routeEventError_;
  HANDLE routeNotification_ = nullptr;
  OVERLAPPED overlapped_{};
  bool addressRequestPending_ = false;
};

}  // namespace

std::unique_ptr<AddressChangeWatcher> CreateSystemAddressChangeWatcher() {
  return std::make_unique<NotifyChangeWatcher>();
}

}  // namespace trelvis
