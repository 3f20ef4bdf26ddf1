// A thread that reports every change of the IPv4 address table as diagnostic
// lines; it changes no state. At most one runs, referenced from the record.
#pragma once

#include "routing/routing_state.h"

namespace trelvis {

void StartAddressMonitor(RoutingState& state);
// Signals the monitor, joins its thread and frees it; clears the pointer.
void StopAddressMonitor(RoutingState& state);

}  // namespace trelvis
