// Moves the machine's IPv4 traffic into the TAP adapter: DNS block, proxy
// host route and special networks on the previous gateway, half-default and
// IPv6 routes into the TAP adapter.
#pragma once

#include <cstdint>

#include "routing/routing_state.h"

namespace trelvis {

class DnsBlock;
class RoutingPlatform;
struct ForwardRow;

// The texts are zero-terminated UTF-8 as the request holds them. Returns 0 on
// success, -1 for an unusable request or an unresolvable proxy, the DNS
// block's code when it cannot be installed, else the first route command
// that failed in both of its forms.
std::int32_t ConfigureRouting(RoutingState& state, const char* proxyIp, const char* tapDeviceName,
                              const char* tapDeviceGatewayIp);

std::int32_t ConfigureRouting(RoutingState& state, RoutingPlatform& platform, DnsBlock& dnsBlock,
                              const char* proxyIp, const char* tapDeviceName,
                              const char* tapDeviceGatewayIp);

// Records the default route whose gateway and interface carry the routes
// that stay out of the TAP adapter.
void RecordPreviousGateway(RoutingState& state, const ForwardRow& defaultRoute);

// The proxy host route and the special networks on the recorded previous
// gateway, each in its change form and then its add form; 0 or the first
// route that failed in both.
std::int32_t AddPreviousGatewayRoutes(RoutingPlatform& platform, const RoutingState& state);

}  // namespace trelvis
