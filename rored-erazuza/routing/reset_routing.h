// Undoes ConfigureRouting: deletes the routes, removes the DNS block and
// zeroes the record.
#pragma once

#include <cstdint>

#include "routing/routing_state.h"

namespace trelvis {

class DnsBlock;
class RoutingPlatform;

// With nothing configured sets closeConnection and returns 0; otherwise the
// result of deleting the proxy host route (0 when no TAP name was recorded).
std::int32_t ResetRouting(RoutingState& state);

std::int32_t ResetRouting(RoutingState& state, RoutingPlatform& platform, DnsBlock& dnsBlock);

}  // namespace trelvis
