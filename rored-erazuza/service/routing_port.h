// What the command dispatch needs from the routing subsystem.
#pragma once

#include <cstdint>

#include "routing/routing_state.h"

namespace trelvis {

class RoutingPort {
 public:
  virtual ~RoutingPort() = default;
  virtual std::int32_t ConfigureRouting(RoutingState& state, const char* proxyIp,
                                        const char* tapDeviceName,
                                        const char* tapDeviceGatewayIp) = 0;
  virtual std::int32_t ResetRouting(RoutingState& state) = 0;
  // Starts the monitor unless one runs.
  virtual void StartAddressMonitor(RoutingState& state) = 0;
  // Joins the running monitor, if any, and clears the state's pointer.
  virtual void StopAddressMonitor(RoutingState& state) = 0;
};

// Bound to the real routing functions.
RoutingPort& SystemRoutingPort();

}  // namespace trelvis
