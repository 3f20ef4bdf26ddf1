// The deletions of the routes a configuration added, shared by the reset and
// by a configuration that replaces another.
#pragma once

#include <cstdint>
#include <string_view>

namespace trelvis {

class RoutingPlatform;

// The half-default routes on the TAP adapter; a failing delete ends the group.
void DeleteSplitDefaultRoutes(RoutingPlatform& platform, std::u16string_view tapName);

// The IPv6 routes on the interface that now serves ::1; a failing delete ends the group.
void DeleteIpv6Routes(RoutingPlatform& platform);

// The proxy's host route; the delete's result.
std::int32_t DeleteProxyHostRoute(RoutingPlatform& platform, std::u16string_view proxyAddress);

// Every special network's route, whatever each delete gives.
void DeleteReservedNetworkRoutes(RoutingPlatform& platform);

}  // namespace trelvis
