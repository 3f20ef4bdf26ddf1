// The one process-wide record of the routing change. All zeros means nothing
// is configured; a non-empty proxyAddress means a configuration is in place.
#pragma once

#include <cstdint>

namespace trelvis {

struct AddressMonitor;

struct RoutingState {
  char16_t tapName[65];
  char16_t tapGateway[260];
  std::uint32_t tapIfIndex;
  char16_t proxyAddress[260];
  char16_t previousGateway[260];
  std::uint32_t previousIfIndex;
  AddressMonitor* monitor;
  std::int32_t closeConnection;
};

}  // namespace trelvis
