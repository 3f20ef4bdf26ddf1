#include "routing/route_deletion.h"

#include "routing/route_commands.h"
#include "routing/route_tables.h"
#include "routing/routing_platform.h"

namespace trelvis {

void DeleteSplitDefaultRoutes(RoutingPlatform& platform, std::u16string_view tapName) {
  for (const auto prefix : splitDefaultRoutes) {
    if (RunCommandFormatted(platform, kDeleteSplitRoute.program, kDeleteSplitRoute.format,
                            {prefix, tapName}) != 0) {
      return;
    }
  }
}

void DeleteIpv6Routes(RoutingPlatform& platform) {
  const auto ipv6Index = static_cast<std::int32_t>(platform.Ipv6LoopbackInterfaceIndex());
  for (const auto prefix : ipv6CapturedRoutes) {
    if (RunCommandFormatted(platform, kDeleteIpv6Route.program, kDeleteIpv6Route.format,
                            {prefix, ipv6Index}) != 0) {
      return;
    }
  }
}

std::int32_t DeleteProxyHostRoute(RoutingPlatform& platform, std::u16string_view proxyAddress) {
  return RunCommandFormatted(platform, kDeleteRoute.program, kDeleteRoute.format, {proxyAddress});
}

void DeleteReservedNetworkRoutes(RoutingPlatform& platform) {
  for (const auto network : reservedNetworks) {
    RunCommandFormatted(platform, kDeleteRoute.program, kDeleteRoute.format, {network});
  }
}

}  // namespace trelvis
