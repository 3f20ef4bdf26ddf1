#include <net/if.h>

#include <algorithm>
#include <tuple>

#include "netinfo/kernel_routes_posix.h"
#include "routing/system_routing_calls.h"

namespace trelvis {

std::uint32_t ReadSystemForwardTable(std::vector<ForwardRow>& rows) {
  std::vector<KernelRoute> routes;
  if (const int error = ReadKernelRoutes(routes)) return static_cast<std::uint32_t>(error);
  rows.clear();
  for (const auto& route : routes) {
    rows.push_back({.destination = route.destination,
                    .nextHop = route.gateway,
                    .ifIndex = if_nametoindex(route.interfaceName.c_str()),
                    .metric = route.metric,
                    .mask = route.mask});
  }
  // The sorted order of the Windows table: by destination, then next hop.
  std::stable_sort(rows.begin(), rows.end(), [](const ForwardRow& a, const ForwardRow& b) {
    return std::tie(a.destination, a.nextHop) < std::tie(b.destination, b.nextHop);
  });
  return 0;
}

}  // namespace trelvis
