// Keeps the routes that stay out of the tunnel on the machine's default
// route when the network changes (another gateway, another interface).
#pragma once

#include "routing/routing_state.h"

namespace trelvis {

class RoutingPlatform;

// Caller holds the dispatch lock. While a configuration with a previous
// gateway stands, reads the forward table; when the best default route
// outside the TAP adapter runs through another gateway or interface than
// the recorded one, deletes the proxy host route and the special networks,
// records the new gateway and adds them on it. Without a default route
// nothing changes.
void FollowDefaultRoute(RoutingState& state, RoutingPlatform& platform);

// FollowDefaultRoute on the system.
void FollowSystemDefaultRoute(RoutingState& state);

}  // namespace trelvis
