#include "routing/reset_routing.h"

#include "common/text.h"
#include "dnsguard/dns_block.h"
#include "routing/route_deletion.h"
#include "routing/routing_platform.h"

namespace trelvis {
namespace {

std::int32_t DeleteRoutes(RoutingPlatform& platform, const RoutingState& state) {
  DeleteSplitDefaultRoutes(platform, FieldText(state.tapName));
  DeleteIpv6Routes(platform);
  const auto result = DeleteProxyHostRoute(platform, FieldText(state.proxyAddress));
  DeleteReservedNetworkRoutes(platform);
  return result;
}

}  // namespace

std::int32_t ResetRouting(RoutingState& state, RoutingPlatform& platform, DnsBlock& dnsBlock) {
  if (FieldText(state.proxyAddress).empty()) {
    // Nothing to undo; whatever else the record holds names no route.
    state = RoutingState{};
    state.closeConnection = 1;
    platform.RoutingCleared();
    return 0;
  }
  std::int32_t result = -1;
  try {
    result = FieldText(state.tapName).empty() ? 0 : DeleteRoutes(platform, state);
  } catch (...) {
    // The block and the record are cleared below all the same.
  }
  dnsBlock.Remove();
  state = RoutingState{};
  platform.RoutingCleared();
  return result;
}

std::int32_t ResetRouting(RoutingState& state) {
  return ResetRouting(state, SystemRoutingPlatform(), ProcessDnsBlock());
}

}  // namespace trelvis
