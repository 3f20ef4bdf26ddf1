#include "netinfo/kernel_routes_posix.h"

#include <gtest/gtest.h>

#include <sstream>

namespace trelvis {
namespace {

TEST(KernelRoutesTest, ParsesTheTableInNetworkOrder) {
  std::istringstream table(
      "Iface\tDestination\tGateway \tFlags\tRefCnt\tUse\tMetric\tMask\t\tMTU\tWindow\tIRTT\n"
      "eth0\t00000000\t010200C0\t0003\t0\t0\t100\t00000000\t0\t0\t0\n"
      "eth0\t000200C0\t00000000\t0001\t0\t0\t0\t00FFFFFF\t0\t0\t0\n"
      "garbage\n");
  const auto routes = ParseKernelRoutes(table);
  ASSERT_EQ(routes.size(), 2u);
  EXPECT_EQ(routes[0].interfaceName, "eth0");
  EXPECT_EQ(routes[0].destination, (Ipv4Bytes{0, 0, 0, 0}));
  // Little-endian hosts print 192.0.2.1 as 010200C0; what matters is that
  // the bytes come back in network order on this host.
  const std::uint32_t probe = 1;
  const bool littleEndian = *reinterpret_cast<const std::uint8_t*>(&probe) == 1;
  EXPECT_EQ(routes[0].gateway,
            littleEndian ? (Ipv4Bytes{192, 0, 2, 1}) : (Ipv4Bytes{1, 2, 0, 192}));
  EXPECT_EQ(routes[0].metric, 100u);
  EXPECT_EQ(routes[1].mask,
            littleEndian ? (Ipv4Bytes{255, 255, 255, 0}) : (Ipv4Bytes{0, 255, 255, 255}));
}

}  // namespace
}  // namespace trelvis
