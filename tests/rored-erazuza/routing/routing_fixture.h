// A machine with an Ethernet adapter (index 4, default route via 192.168.1.1)
// and the TAP adapter "zeq-route-tap0" (index 12, 10.0.85.2/24, no gateway);
// the proxy resolves to 203.0.113.7.
#pragma once

#include <gtest/gtest.h>

#include "dnsguard/dns_block.h"
#include "fake_filter_engine.h"
#include "fake_routing_platform.h"
#include "routing/configure_routing.h"
#include "routing/routing_state.h"

namespace trelvis::testing {

// Sets these four members only; any others of the row keep their defaults.
inline ForwardRow Route(Ipv4Bytes destination, Ipv4Bytes nextHop, std::uint32_t ifIndex,
                        std::uint32_t metric) {
  return {.destination = destination, .nextHop = nextHop, .ifIndex = ifIndex, .metric = metric};
}

class RoutingFixture : public ::testing::Test {
 protected:
  RoutingFixture() {
    platform_.adapters.adapters = {{u"Ethernet", 4, {u"192.168.1.1"}, {{{192, 168, 1, 20}, 24}}, 4},
                                   {u"zeq-route-tap0", 12, {}, {{{10, 0, 85, 2}, 24}}, 22}};
    // The default route through the gateway, then the adapter's own network, whose zero next hop
    // means it is reached directly. Both belong to interface 4.
    platform_.forwardTable = {Route({0, 0, 0, 0}, {192, 168, 1, 1}, 4, 25),
                              Route({192, 168, 1, 0}, {0, 0, 0, 0}, 4, 25)};
    platform_.resolution.addresses = {{AddressFamily::kIpv4, 0, u"203.0.113.7"}};
  }

  // The empty device name selects zeq-route-tap0, and the empty gateway leaves it to the
  // configuration to find one, as the adapter has none listed.
  std::int32_t Configure(const char* proxyIp = "203.0.113.7", const char* tapDeviceName = "",
                         const char* tapDeviceGatewayIp = "") {
    return ConfigureRouting(state_, platform_, block_, proxyIp, tapDeviceName, tapDeviceGatewayIp);
  }

  FakeRoutingPlatform platform_;
  FakeFilterEngine engine_;
  // Must stay below engine_ and platform_: members are constructed in order of declaration, and
  // the block is built from both.
  DnsBlock block_{engine_, platform_};
  // The braces zero the record, the state that stands for nothing configured.
  RoutingState state_{};
};

}  // namespace trelvis::testing
