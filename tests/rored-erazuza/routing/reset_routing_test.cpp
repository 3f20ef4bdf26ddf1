/*
 * Checks which commands ResetRouting runs, in which order, and what it leaves in the state record
 * and the DNS block. A test that configures first clears the fake platform's command list before
 * resetting, so the list then holds just the reset's own deletes. The full reset is compared with
 * one fixed list of 22 commands, and the failure test picks its failing and skipped commands by
 * their position in that list. State, block and platform come from the fixture, so configuration
 * and reset work on the same objects within a test.
 */
#include "routing/reset_routing.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <array>
#include <map>
#include <string>
#include <vector>

#include "common/text.h"
#include "routing_fixture.h"

namespace trelvis {
namespace {

using ::testing::IsEmpty;

// The order is part of the expectation, and the failure test relies on the positions: 0 and 1 are
// the two halves through the TAP adapter, 2 to 4 the IPv6 prefixes, 5 the proxy's host route, and
// 6 to 21 the special networks. Inserting a line means adjusting those indexes.
const std::vector<std::string> kFullReset = {
    "netsh interface ipv4 delete route 0.0.0.0/1 interface=zeq-route-tap0",
    "netsh interface ipv4 delete route 128.0.0.0/1 interface=zeq-route-tap0",
    "netsh interface ipv6 delete route fc00::/7 interface=1",
    "netsh interface ipv6 delete route 2000::/4 interface=1",
    "netsh interface ipv6 delete route 3000::/4 interface=1",
    "route delete 203.0.113.7",
    "route delete 0.0.0.0/8",
    "route delete 10.0.0.0/8",
    "route delete 100.64.0.0/10",
    "route delete 169.254.0.0/16",
    "route delete 172.16.0.0/12",
    "route delete 192.0.0.0/24",
    "route delete 192.0.2.0/24",
    "route delete 192.31.196.0/24",
    "route delete 192.52.193.0/24",
    "route delete 192.88.99.0/24",
    "route delete 192.168.0.0/16",
    "route delete 192.175.48.0/24",
    "route delete 198.18.0.0/15",
    "route delete 198.51.100.0/24",
    "route delete 203.0.113.0/24",
    "route delete 240.0.0.0/4",
};

// Also demands closeConnection to be 0, so a test whose reset asked for the close must clear that
// field before calling this.
bool IsZero(const RoutingState& state) {
  return FieldText(state.tapName).empty() && FieldText(state.tapGateway).empty() &&
         state.tapIfIndex == 0 && FieldText(state.proxyAddress).empty() &&
         FieldText(state.previousGateway).empty() && state.previousIfIndex == 0 &&
         state.monitor == nullptr && state.closeConnection == 0;
}

class ResetRoutingTest : public testing::RoutingFixture {
 protected:
  std::int32_t Reset() { return ResetRouting(state_, platform_, block_); }

  // Returns void because ASSERT_EQ leaves the function with a plain return when it fails.
  void ConfigureThenClearCommands() {
    ASSERT_EQ(Configure(), 0);
    platform_.commands.clear();
  }
};

TEST_F(ResetRoutingTest, NothingConfiguredAsksToCloseTheConnection) {
  EXPECT_EQ(Reset(), 0);
  EXPECT_EQ(state_.closeConnection, 1);
  EXPECT_THAT(platform_.commands, IsEmpty());
}

// Found by fuzzing: a TAP adapter that does not exist fails the DNS block
// after the name is recorded; the reset at disconnect left the name behind.
TEST_F(ResetRoutingTest, ConfigurationRefusedAtItsDnsBlockLeavesNothingToReset) {
  // The fixture has no adapter of this name, since '$' stands where "zeq-route-tap0" has an 'a'.
  EXPECT_EQ(Configure("203.0.113.7", "zeq-route-t$p0"),
            static_cast<std::int32_t>(kAdapterNotFound));
  EXPECT_TRUE(IsZero(state_));
  platform_.commands.clear();
  EXPECT_EQ(Reset(), 0);
  EXPECT_EQ(state_.closeConnection, 1);
  // The reset has just set this field; clearing it lets IsZero show that every other field it
  // checks stayed empty.
  state_.closeConnection = 0;
  EXPECT_TRUE(IsZero(state_));
  EXPECT_THAT(platform_.commands, IsEmpty());
}

TEST_F(ResetRoutingTest, FullResetDeletesEveryRouteRemovesTheBlockAndClearsTheRecord) {
  ConfigureThenClearCommands();
  EXPECT_EQ(Reset(), 0);
  EXPECT_EQ(platform_.commands, kFullReset);
  EXPECT_FALSE(block_.IsInstalled());
  EXPECT_TRUE(IsZero(state_));

  // The second reset finds nothing to do.
  platform_.commands.clear();
  EXPECT_EQ(Reset(), 0);
  EXPECT_EQ(state_.closeConnection, 1);
  EXPECT_THAT(platform_.commands, IsEmpty());
}

TEST_F(ResetRoutingTest, FailuresStopOnlyTheirOwnGroup) {
  struct Case {
    std::map<std::string, std::int32_t> results;
    std::int32_t expectedResult;
    std::vector<std::string> skipped;
  };
  std::map<std::string, std::int32_t> networkFailures;
  // Index 6 is the first deletion after the proxy's host route, so all 16 network deletions fail
  // together.
  for (std::size_t i = 6; i < kFullReset.size(); ++i) networkFailures[kFullReset[i]] = 1;
  // A failure skips the rest of its own group only: when command 2 fails, 3 and 4 are left out,
  // while 5 and the networks still run. With command 3 failing, just 4 is skipped.
  const auto cases = std::to_array<Case>({
      {{{kFullReset[0], 1}}, 0, {kFullReset[1]}},
      {{{kFullReset[2], 1}}, 0, {kFullReset[3], kFullReset[4]}},
      {{{kFullReset[3], 1}}, 0, {kFullReset[4]}},
      // the proxy host route decides the result
      {{{kFullReset[5], 5}}, 5, {}},
      // network deletions are all tried and never decide the result
      {networkFailures, 0, {}},
  });
  for (std::size_t i = 0; i < cases.size(); ++i) {
    SCOPED_TRACE(i);
    // The previous case's failures go before the new configuration, and this case's are set after
    // it, so they can only affect the reset.
    platform_.commandResults.clear();
    ConfigureThenClearCommands();
    platform_.commandResults = cases[i].results;

    EXPECT_EQ(Reset(), cases[i].expectedResult);
    // The expected run is the full list without the skipped commands, in the same order; a command
    // that failed stays in it because it was tried.
    std::vector<std::string> expected;
    for (const auto& command : kFullReset) {
      if (std::find(cases[i].skipped.begin(), cases[i].skipped.end(), command) ==
          cases[i].skipped.end()) {
        expected.push_back(command);
      }
    }
    EXPECT_EQ(platform_.commands, expected);
    EXPECT_FALSE(block_.IsInstalled());
    EXPECT_TRUE(IsZero(state_));
  }
}

TEST_F(ResetRoutingTest, Ipv6InterfaceIsAskedAnew) {
  ConfigureThenClearCommands();
  // Changed between configuration and reset: an index remembered from the configuration would
  // still give interface=1, whereas the missing interface is printed as -1.
  platform_.ipv6LoopbackIndex = kNoInterface;
  EXPECT_EQ(Reset(), 0);
  EXPECT_EQ(platform_.commands.at(2), "netsh interface ipv6 delete route fc00::/7 interface=-1");
}

TEST_F(ResetRoutingTest, FailedConfigurationIsStillUndone) {
  platform_.commandResults = {
      {"route change 10.0.0.0/8 192.168.1.1 if 4", 1},
      {"netsh interface ipv4 add route 10.0.0.0/8 nexthop=192.168.1.1 interface=\"4\" metric=0 "
       "store=active",
       1}};
  ASSERT_EQ(Configure(), 1);
  platform_.commands.clear();
  EXPECT_EQ(Reset(), 0);
  EXPECT_EQ(platform_.commands, kFullReset);
  EXPECT_TRUE(IsZero(state_));
}

TEST_F(ResetRoutingTest, WithoutTapNameOnlyTheBlockAndRecordAreCleared) {
  ConfigureThenClearCommands();
  // A terminator in the first place makes the recorded name empty while the rest of the record and
  // the installed block stay as configured.
  state_.tapName[0] = u'\0';
  EXPECT_EQ(Reset(), 0);
  EXPECT_THAT(platform_.commands, IsEmpty());
  EXPECT_FALSE(block_.IsInstalled());
  EXPECT_TRUE(IsZero(state_));
}

}  // namespace
}  // namespace trelvis
