// A thread that watches the IPv4 address and route tables while routing is
// configured: it reports each address change as diagnostic lines and, after
// a burst of changes settles and at each periodic read of the forward table,
// keeps the routes that stay out of the tunnel on the current default route.
// At most one runs, referenced from the record.
#pragma once

#include <mutex>

#include "routing/routing_state.h"

namespace trelvis {

// Starts the monitor unless one runs. It acts on the state only while it
// holds dispatchLock, which must outlive it.
void StartAddressMonitor(RoutingState& state, std::timed_mutex& dispatchLock);
// Signals the monitor, joins its thread and frees it; clears the pointer. A
// caller that holds the dispatch lock does not wait for the monitor's action.
void StopAddressMonitor(RoutingState& state);

}  // namespace trelvis
