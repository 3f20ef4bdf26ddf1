// A RoutingPort that records what the dispatcher asks of it. A successful
// configuration records its proxy as the configuration in place; a reset
// clears the record.
#pragma once

#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include "common/text.h"
#include "service/routing_port.h"

namespace trelvis::testing {

class FakeRoutingPort final : public RoutingPort {
 public:
  std::int32_t configureResult = 0;
  std::int32_t resetResult = 0;
  // Behave like a reset with nothing configured: ask for the connection to close.
  bool resetFindsNothing = false;

  std::int32_t ConfigureRouting(RoutingState& state, const char* proxyIp, const char* tapDeviceName,
                                const char* tapDeviceGatewayIp) override {
    Record("configure proxyIp=" + std::string(proxyIp) + " tap=" + tapDeviceName +
           " gateway=" + tapDeviceGatewayIp);
    if (configureResult == 0) CopyToField(state.proxyAddress, Utf8ToUtf16(proxyIp).value_or(u"?"));
    return configureResult;
  }

  std::int32_t ResetRouting(RoutingState& state) override {
    Record("reset");
    state = RoutingState{};
    if (resetFindsNothing) state.closeConnection = 1;
    return resetResult;
  }

  void StartAddressMonitor(RoutingState& /*state*/) override { Record("startMonitor"); }
  void StopAddressMonitor(RoutingState& /*state*/) override { Record("stopMonitor"); }

  std::vector<std::string> Calls() const {
    const std::lock_guard lock(mutex_);
    return calls_;
  }

 private:
  void Record(std::string call) {
    const std::lock_guard lock(mutex_);
    calls_.push_back(std::move(call));
  }

  mutable std::mutex mutex_;
  std::vector<std::string> calls_;
};

}  // namespace trelvis::testing
