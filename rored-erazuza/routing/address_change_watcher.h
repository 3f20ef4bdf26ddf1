// The system side of the network-change monitor: subscriptions to changes of
// the IPv4 address table and of the IPv4 route table, waits bounded in time,
// and an exit signal that another thread raises.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>

namespace trelvis {

class AddressChangeWatcher {
 public:
  enum class Outcome { kAddressChanged, kRouteChanged, kQuiet, kExit, kFailed };

  virtual ~AddressChangeWatcher() = default;
  // Subscribes to address changes; 0 or the error code. The subscription
  // may answer one change only, so it is renewed after each kAddressChanged.
  virtual std::int32_t WatchAddresses() = 0;
  // Subscribes to route changes for as long as the watcher lives; 0 or the
  // error code.
  virtual std::int32_t WatchRoutes() = 0;
  // Waits up to bound for a change of a subscribed kind or the exit signal;
  // kQuiet when none came. On kFailed, error holds the code.
  virtual Outcome Wait(std::chrono::milliseconds bound, std::int32_t& error) = 0;
  // Thread-safe; a signal raised before Wait is not lost.
  virtual void SignalExit() = 0;
};

std::unique_ptr<AddressChangeWatcher> CreateSystemAddressChangeWatcher();

}  // namespace trelvis
