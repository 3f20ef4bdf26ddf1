#include "service/routing_port.h"

#include "common/no_destructor.h"
#include "routing/address_monitor.h"
#include "routing/configure_routing.h"
#include "routing/reset_routing.h"
#include "service/command_dispatch.h"

namespace trelvis {
namespace {

class SystemRouting final : public RoutingPort {
 public:
  std::int32_t ConfigureRouting(RoutingState& state, const char* proxyIp, const char* tapDeviceName,
                                const char* tapDeviceGatewayIp) override {
    return trelvis::ConfigureRouting(state, proxyIp, tapDeviceName, tapDeviceGatewayIp);
  }
  std::int32_t ResetRouting(RoutingState& state) override { return trelvis::ResetRouting(state); }
  void StartAddressMonitor(RoutingState& state) override {
    trelvis::StartAddressMonitor(state, DispatchLock());
  }
  void StopAddressMonitor(RoutingState& state) override { trelvis::StopAddressMonitor(state); }
};

}  // namespace

RoutingPort& SystemRoutingPort() {
  static NoDestructor<SystemRouting> routing;
  return *routing;
}

}  // namespace trelvis
