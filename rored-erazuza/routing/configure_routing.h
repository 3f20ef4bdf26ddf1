// Moves the machine's IPv4 traffic into the TAP adapter: DNS block, proxy
// host route and special networks on the previous gateway, half-default and
// IPv6 routes into the TAP adapter.
#pragma once

#include <cstdint>

#include "routing/routing_state.h"

namespace trelvis {

class DnsBlock;
class RoutingPlatform;

// The texts are zero-terminated UTF-8 as the request holds them. Returns 0 on
// success, -1 for an unusable request or an unresolvable proxy, the DNS
// block's code when it cannot be installed, else the first route command
// that failed in both of its forms.
std::int32_t ConfigureRouting(RoutingState& state, const char* proxyIp, const char* tapDeviceName,
                              const char* tapDeviceGatewayIp);

std::int32_t ConfigureRouting(RoutingState& state, RoutingPlatform& platform, DnsBlock& dnsBlock,
                              const char* proxyIp, const char* tapDeviceName,
                              const char* tapDeviceGatewayIp);

}  // namespace trelvis
