// A configuration that replaces a standing one, and proxies that are refused.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <array>
#include <string>
#include <vector>

#include "common/text.h"
#include "routing/reset_routing.h"
#include "routing_fixture.h"

namespace trelvis {
namespace {

using ::testing::Contains;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::Not;

std::string Text(std::u16string_view text) { return Utf16ToUtf8(text); }

std::vector<std::string> Deletes(const std::vector<std::string>& commands) {
  std::vector<std::string> deletes;
  for (const auto& command : commands) {
    if (command.find(" delete ") != std::string::npos) deletes.push_back(command);
  }
  return deletes;
}

class ReplacingConfigurationTest : public testing::RoutingFixture {
 protected:
  ReplacingConfigurationTest() {
    platform_.adapters.adapters.push_back({u"zeq-route-tap1", 13, {}, {{{10, 0, 86, 2}, 24}}, 23});
  }

  void ResolveTo(const char16_t* address) {
    platform_.resolution.addresses = {{AddressFamily::kIpv4, 0, address}};
  }

  std::vector<std::string> Reset() {
    platform_.commands.clear();
    ResetRouting(state_, platform_, block_);
    return Deletes(platform_.commands);
  }
};

TEST_F(ReplacingConfigurationTest, AnotherProxyDeletesTheOldHostRouteFirst) {
  ASSERT_EQ(Configure(), 0);
  platform_.commands.clear();
  ResolveTo(u"198.51.100.20");

  EXPECT_EQ(Configure("proxy.example"), 0);
  ASSERT_EQ(platform_.commands.size(), 23u);
  EXPECT_EQ(platform_.commands[0], "route delete 203.0.113.7");
  EXPECT_EQ(platform_.commands[6], "route change 198.51.100.20 192.168.1.1 if 4");
  EXPECT_THAT(Deletes(platform_.commands), ElementsAre("route delete 203.0.113.7"));

  EXPECT_THAT(Reset(), Contains("route delete 198.51.100.20"));
}

TEST_F(ReplacingConfigurationTest, AnotherTapDeletesTheOldSplitRoutesAndBlock) {
  platform_.adapters.adapters[1].ipv4Gateways = {u"10.0.85.254"};
  ASSERT_EQ(Configure(), 0);
  platform_.commands.clear();

  EXPECT_EQ(Configure("203.0.113.7", "zeq-route-tap1", "10.0.86.1"), 0);
  EXPECT_THAT(
      Deletes(platform_.commands),
      ElementsAre("netsh interface ipv4 delete route 0.0.0.0/1 interface=zeq-route-tap0",
                  "netsh interface ipv4 delete route 128.0.0.0/1 interface=zeq-route-tap0"));
  // Neither the old adapter's gateway nor its index carries over.
  EXPECT_EQ(platform_.commands.at(2),
            "netsh interface ipv4 add route 0.0.0.0/1 nexthop=10.0.86.1 interface=zeq-route-tap1 "
            "metric=0 store=active");
  EXPECT_EQ(state_.tapIfIndex, 13u);
  // The last filter added is the IPv6 permit.
  EXPECT_EQ(std::get<std::uint32_t>(engine_.filters.back().conditions.at(0).value), 23u);

  EXPECT_THAT(Reset(), Contains(HasSubstr("0.0.0.0/1 interface=zeq-route-tap1")));
}

TEST_F(ReplacingConfigurationTest, RefusedReplacementKeepsTheStandingRecord) {
  ASSERT_EQ(Configure(), 0);
  platform_.commands.clear();
  ::testing::internal::CaptureStderr();
  EXPECT_EQ(Configure("203.0.113.7", "zeq-route-gone"), -1);
  ::testing::internal::GetCapturedStderr();
  EXPECT_THAT(platform_.commands, IsEmpty());
  EXPECT_EQ(Text(FieldText(state_.tapName)), "zeq-route-tap0");

  EXPECT_THAT(Reset(), Contains(HasSubstr("0.0.0.0/1 interface=zeq-route-tap0")));
}

TEST_F(ReplacingConfigurationTest, SameProxyAndTapDeleteNothing) {
  ASSERT_EQ(Configure(), 0);
  platform_.commands.clear();
  EXPECT_EQ(Configure(), 0);
  EXPECT_THAT(Deletes(platform_.commands), IsEmpty());
}

TEST_F(ReplacingConfigurationTest, ProxyThatCannotBeRoutedAroundTheTunnelIsRefused) {
  struct Case {
    const char16_t* address;
    const char* refusal;  // empty when the address is accepted
  };
  const auto cases = std::to_array<Case>({
      {u"0.0.0.0", "the unspecified address"},
      {u"0.1.2.3", "the unspecified address"},
      {u"255.255.255.255", "the broadcast address"},
      {u"127.0.0.1", "a loopback address"},
      {u"127.200.0.9", "a loopback address"},
      {u"224.0.0.1", "a multicast address"},
      {u"239.255.255.250", "a multicast address"},
      {u"10.0.85.1", "inside the network of the TAP adapter"},
      {u"10.0.85.255", "inside the network of the TAP adapter"},
      {u"10.0.86.1", ""},
      {u"1.0.0.1", ""},
      {u"126.255.255.255", ""},
      {u"223.255.255.255", ""},
      {u"255.255.255.254", ""},
  });
  ASSERT_EQ(Configure(), 0);
  for (std::size_t i = 0; i < cases.size(); ++i) {
    SCOPED_TRACE(i);
    platform_.commands.clear();
    ResolveTo(cases[i].address);
    ::testing::internal::CaptureStderr();
    const std::int32_t result = Configure("proxy.example");
    const std::string err = ::testing::internal::GetCapturedStderr();
    const std::string address = Text(cases[i].address);
    if (*cases[i].refusal == '\0') {
      EXPECT_EQ(result, 0);
      EXPECT_EQ(Text(FieldText(state_.proxyAddress)), address);
      EXPECT_EQ(err, "");
      continue;
    }
    EXPECT_EQ(result, -1);
    EXPECT_EQ(err, "refused proxy address " + address + ": " + cases[i].refusal + "\n");
    EXPECT_THAT(platform_.commands, IsEmpty());
    EXPECT_FALSE(block_.IsInstalled());
    EXPECT_THAT(Text(FieldText(state_.proxyAddress)), Not(address));
    ResolveTo(u"203.0.113.7");
    ASSERT_EQ(Configure(), 0);  // the standing configuration for the next case
  }
}

}  // namespace
}  // namespace trelvis
