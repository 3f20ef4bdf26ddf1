#include "routing/reset_routing.h"

#include "common/text.h"
#include "dnsguard/dns_block.h"
#include "routing/route_commands.h"
#include "routing/route_tables.h"
#include "routing/routing_platform.h"

namespace trelvis {
namespace {

std::int32_t DeleteRoutes(RoutingPlatform& platform, const RoutingState& state) {
  const auto tapName = FieldText(state.tapName);
  // A failing delete ends its group: the later prefixes are not tried.
  for (const auto prefix : splitDefaultRoutes) {
    if (RunCommandFormatted(platform, kDeleteSplitRoute.program, kDeleteSplitRoute.format,
                            {prefix, tapName}) != 0) {
      break;
    }
  }
  const auto ipv6Index = static_cast<std::int32_t>(platform.Ipv6LoopbackInterfaceIndex());
  for (const auto prefix : ipv6CapturedRoutes) {
    if (RunCommandFormatted(platform, kDeleteIpv6Route.program, kDeleteIpv6Route.format,
                            {prefix, ipv6Index}) != 0) {
      break;
    }
  }
  const auto result = RunCommandFormatted(platform, kDeleteRoute.program, kDeleteRoute.format,
                                          {FieldText(state.proxyAddress)});
  for (const auto network : reservedNetworks) {
    RunCommandFormatted(platform, kDeleteRoute.program, kDeleteRoute.format, {network});
  }
  return result;
}

}  // namespace

std::int32_t ResetRouting(RoutingState& state, RoutingPlatform& platform, DnsBlock& dnsBlock) {
  if (FieldText(state.proxyAddress).empty()) {
    // Nothing to undo; but a configuration refused at its DNS block has left
    // its TAP name, which must not outlive the reset.
    state = RoutingState{};
    state.closeConnection = 1;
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
  return result;
}

std::int32_t ResetRouting(RoutingState& state) {
  return ResetRouting(state, SystemRoutingPlatform(), ProcessDnsBlock());
}

}  // namespace trelvis
