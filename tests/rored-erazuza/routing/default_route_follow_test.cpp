#include "routing/default_route_follow.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <array>
#include <string>
#include <vector>

#include "common/text.h"
#include "debug_output_capture.h"
#include "routing/route_tables.h"
#include "routing_fixture.h"

namespace trelvis {
namespace {

using ::testing::HasSubstr;
using ::testing::IsEmpty;
using testing::Route;

constexpr Ipv4Bytes kAnywhere{0, 0, 0, 0};
const ForwardRow kEthernetDefault = Route(kAnywhere, {192, 168, 1, 1}, 4, 25);

std::string Text(std::u16string_view text) { return Utf16ToUtf8(text); }

// The 17 deletes and then the 17 adds of a move to the gateway.
std::vector<std::string> MoveTo(const std::string& gatewayAndIndex) {
  std::vector<std::string> commands{"route delete 203.0.113.7"};
  for (const auto network : reservedNetworks) commands.push_back("route delete " + Text(network));
  commands.push_back("route change 203.0.113.7 " + gatewayAndIndex);
  for (const auto network : reservedNetworks) {
    commands.push_back("route change " + Text(network) + " " + gatewayAndIndex);
  }
  return commands;
}

// Configured on the Ethernet gateway (192.168.1.1, interface 4); then the
// forward table changes.
class DefaultRouteFollowTest : public testing::RoutingFixture {
 protected:
  DefaultRouteFollowTest() {
    EXPECT_EQ(Configure(), 0);
    platform_.commands.clear();
  }

  void Follow(std::vector<ForwardRow> table) {
    platform_.forwardTable = std::move(table);
    FollowDefaultRoute(state_, platform_);
  }
};

TEST_F(DefaultRouteFollowTest, AnotherGatewayOrInterfaceMovesTheRoutes) {
  struct Case {
    const char* what;
    std::vector<ForwardRow> table;
    const char* gateway;
    std::uint32_t ifIndex;
  };
  // The configuration's 0.0.0.0/8 and 0.0.0.0/1 share the destination of a
  // default route and stay in the table after the network changed.
  const ForwardRow staleReserved{.destination = kAnywhere,
                                 .nextHop = {192, 168, 1, 1},
                                 .ifIndex = 4,
                                 .metric = 1,
                                 .mask = {255, 0, 0, 0}};
  const ForwardRow tapHalf{.destination = kAnywhere,
                           .nextHop = {10, 0, 85, 1},
                           .ifIndex = 12,
                           .metric = 0,
                           .mask = {128, 0, 0, 0}};
  const auto cases = std::to_array<Case>({
      {"another gateway on the same interface",
       {Route(kAnywhere, {192, 168, 1, 254}, 4, 25)},
       "192.168.1.254",
       4},
      {"the same gateway address on another interface",
       {Route(kAnywhere, {192, 168, 1, 1}, 7, 25)},
       "192.168.1.1",
       7},
      {"a better default route on another interface",
       {kEthernetDefault, Route(kAnywhere, {172, 20, 0, 1}, 9, 5)},
       "172.20.0.1",
       9},
      {"configured routes beside the new default",
       {staleReserved, tapHalf, Route(kAnywhere, {172, 20, 0, 1}, 9, 35)},
       "172.20.0.1",
       9},
  });
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ASSERT_EQ(Configure(), 0);
    platform_.commands.clear();
    Follow(c.table);
    EXPECT_EQ(platform_.commands,
              MoveTo(std::string(c.gateway) + " if " + std::to_string(c.ifIndex)));
    EXPECT_EQ(Text(FieldText(state_.previousGateway)), c.gateway);
    EXPECT_EQ(state_.previousIfIndex, c.ifIndex);
    // The record leads the next step: the same table moves nothing more.
    platform_.commands.clear();
    FollowDefaultRoute(state_, platform_);
    EXPECT_THAT(platform_.commands, IsEmpty());
    platform_.forwardTable = {kEthernetDefault};
  }
}

TEST_F(DefaultRouteFollowTest, TablesThatMoveNothing) {
  struct Case {
    const char* what;
    std::vector<ForwardRow> table;
  };
  const auto cases = std::to_array<Case>({
      {"the same default route", {kEthernetDefault, Route({192, 168, 1, 0}, kAnywhere, 4, 25)}},
      {"no default route", {Route({192, 168, 1, 0}, kAnywhere, 4, 25)}},
      {"an empty table", {}},
      {"a better default through the TAP adapter",
       {Route(kAnywhere, {10, 0, 85, 1}, 12, 1), kEthernetDefault}},
      {"only a default through the TAP adapter", {Route(kAnywhere, {10, 0, 85, 1}, 12, 1)}},
  });
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Follow(c.table);
    EXPECT_THAT(platform_.commands, IsEmpty());
    EXPECT_EQ(Text(FieldText(state_.previousGateway)), "192.168.1.1");
    EXPECT_EQ(state_.previousIfIndex, 4u);
  }
}

// A default route that went away and came back elsewhere is followed then.
TEST_F(DefaultRouteFollowTest, GatewayThatReturnsElsewhereIsFollowedOnItsReturn) {
  Follow({});
  Follow({Route(kAnywhere, {192, 168, 7, 1}, 5, 25)});
  EXPECT_EQ(platform_.commands, MoveTo("192.168.7.1 if 5"));
}

TEST_F(DefaultRouteFollowTest, AddsFallBackToTheConfigurationsOtherForm) {
  ::testing::internal::CaptureStderr();
  platform_.commandResults["route change 203.0.113.7 192.168.1.254 if 4"] = 1;
  platform_.commandResults["route change 10.0.0.0/8 192.168.1.254 if 4"] = 1;
  platform_.commandResults
      ["netsh interface ipv4 add route 10.0.0.0/8 nexthop=192.168.1.254 interface=\"4\" metric=0 "
       "store=active"] = 5;
  Follow({Route(kAnywhere, {192, 168, 1, 254}, 4, 25)});
  const std::string log = ::testing::internal::GetCapturedStderr();
  const std::vector<std::string> adds(platform_.commands.begin() + 17, platform_.commands.end());
  EXPECT_EQ(adds, (std::vector<std::string>{
                      "route change 203.0.113.7 192.168.1.254 if 4",
                      "netsh interface ipv4 add route 203.0.113.7/32 nexthop=192.168.1.254 "
                      "interface=\"4\" metric=0 store=active",
                      "route change 0.0.0.0/8 192.168.1.254 if 4",
                      "route change 10.0.0.0/8 192.168.1.254 if 4",
                      "netsh interface ipv4 add route 10.0.0.0/8 nexthop=192.168.1.254 "
                      "interface=\"4\" metric=0 store=active"}));
  // The record names the new gateway, so a reset deletes what went in.
  EXPECT_EQ(Text(FieldText(state_.previousGateway)), "192.168.1.254");
  if (testing::kDebugLinesOnStderr) {
    EXPECT_THAT(log, HasSubstr("default route now via 192.168.1.254 on interface 4 (was "
                               "192.168.1.1 on interface 4): moving the proxy host route and the "
                               "reserved networks\n"));
    EXPECT_THAT(log, HasSubstr("moving the proxy host route and the reserved networks to "
                               "192.168.1.254 failed: 5\n"));
  }
}

TEST_F(DefaultRouteFollowTest, NothingIsReadWithoutRoutesOnAGateway) {
  const auto moved = Route(kAnywhere, {192, 168, 1, 254}, 4, 25);
  platform_.forwardTableError = 0;
  // A configuration that found no default route placed none of the routes.
  CopyToField(state_.previousGateway, u"");
  Follow({moved});
  EXPECT_THAT(platform_.commands, IsEmpty());
  state_ = RoutingState{};
  Follow({moved});
  EXPECT_THAT(platform_.commands, IsEmpty());
}

TEST_F(DefaultRouteFollowTest, UnreadableTableMovesNothing) {
  ::testing::internal::CaptureStderr();
  platform_.forwardTableError = 87;
  Follow({Route(kAnywhere, {192, 168, 1, 254}, 4, 25)});
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "could not read the forward table: 87\n");
  EXPECT_THAT(platform_.commands, IsEmpty());
  EXPECT_EQ(Text(FieldText(state_.previousGateway)), "192.168.1.1");
}

}  // namespace
}  // namespace trelvis
