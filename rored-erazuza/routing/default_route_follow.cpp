#include "routing/default_route_follow.h"

#include <vector>

#include "common/console_output.h"
#include "common/debug_output.h"
#include "common/text.h"
#include "common/text_format.h"
#include "netinfo/ipv4_text.h"
#include "routing/configure_routing.h"
#include "routing/previous_default_route.h"
#include "routing/route_deletion.h"
#include "routing/routing_platform.h"

namespace trelvis {
namespace {

bool RunsThroughRecordedGateway(const RoutingState& state, const ForwardRow& route) {
  return route.ifIndex == state.previousIfIndex &&
         DottedText(route.nextHop) == FieldText(state.previousGateway);
}

void MoveRoutes(RoutingState& state, RoutingPlatform& platform, const ForwardRow& route) {
  const std::u16string gateway = DottedText(route.nextHop);
  WriteDebugLine(FormatText(
      u"default route now via %s on interface %d (was %s on interface %d): moving the proxy "
      u"host route and the reserved networks",
      {gateway, static_cast<std::int32_t>(route.ifIndex), FieldText(state.previousGateway),
       static_cast<std::int32_t>(state.previousIfIndex)}));
  DeleteProxyHostRoute(platform, FieldText(state.proxyAddress));
  DeleteReservedNetworkRoutes(platform);
  // Recorded before the adds, as a configuration does, so that a reset
  // deletes whatever of them went in.
  RecordPreviousGateway(state, route);
  if (const auto result = AddPreviousGatewayRoutes(platform, state)) {
    WriteDebugLine(
        FormatText(u"moving the proxy host route and the reserved networks to %s failed: %d",
                   {gateway, result}));
  }
}

}  // namespace

void FollowDefaultRoute(RoutingState& state, RoutingPlatform& platform) {
  // A configuration that found no default route placed no routes to move.
  if (FieldText(state.proxyAddress).empty() || FieldText(state.previousGateway).empty()) return;
  std::vector<ForwardRow> rows;
  if (const auto code = platform.ReadForwardTable(rows)) {
    WriteStderr(
        FormatText(u"could not read the forward table: %d\n", {static_cast<std::int32_t>(code)}));
    return;
  }
  const auto route = BestDefaultRoute(rows, state.tapIfIndex);
  if (!route || RunsThroughRecordedGateway(state, *route)) return;
  MoveRoutes(state, platform, *route);
}

void FollowSystemDefaultRoute(RoutingState& state) {
  FollowDefaultRoute(state, SystemRoutingPlatform());
}

}  // namespace trelvis
