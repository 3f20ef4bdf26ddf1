#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <mutex>

#include "routing/address_change_watcher.h"
#include "routing/routing_state.h"

namespace trelvis {

// How often the forward table is read while nothing is reported: a change
// notification can be missed, and Wine never sends route notifications.
inline constexpr std::chrono::milliseconds kPeriodicRead{2000};
// Changes that follow each other closer than this are one burst, followed
// once it has settled ...
inline constexpr std::chrono::milliseconds kBurstGuard{300};
// ... or once it has lasted this long, so that a network that keeps
// flapping is still followed.
inline constexpr std::chrono::milliseconds kLongestBurst{2000};

// Called with the dispatch lock held.
using FollowNetwork = std::function<void(RoutingState& state)>;

// Starts a monitor on the given watcher and follow step; the system's are
// used otherwise.
void StartAddressMonitor(RoutingState& state, std::timed_mutex& dispatchLock,
                         std::unique_ptr<AddressChangeWatcher> watcher, FollowNetwork follow);

}  // namespace trelvis
