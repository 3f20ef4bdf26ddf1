/*
 * Checks the real platform's resolver with an address that is already numeric.
 */
#include <gtest/gtest.h>

#include "routing/routing_platform.h"

namespace trelvis {
namespace {

TEST(SystemPlatformTest, ResolvesANumericAddressToItself) {
  const Resolution resolution = SystemRoutingPlatform().Resolve("192.0.2.45");
  // These two assertions guard the access to element 0 below.
  ASSERT_EQ(resolution.error, 0);
  ASSERT_EQ(resolution.addresses.size(), 1u);
  EXPECT_EQ(resolution.addresses[0].family, AddressFamily::kIpv4);
  EXPECT_EQ(resolution.addresses[0].text, u"192.0.2.45");
}

}  // namespace
}  // namespace trelvis
