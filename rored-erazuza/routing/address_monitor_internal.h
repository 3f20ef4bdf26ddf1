#pragma once

#include <memory>

#include "routing/address_change_watcher.h"
#include "routing/routing_state.h"

namespace trelvis {

// Starts a monitor on the given watcher; the system one is used otherwise.
void StartAddressMonitor(RoutingState& state, std::unique_ptr<AddressChangeWatcher> watcher);

}  // namespace trelvis
