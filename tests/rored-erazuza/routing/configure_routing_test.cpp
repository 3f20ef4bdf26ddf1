#include "routing/configure_routing.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <array>
#include <map>
#include <string>
#include <vector>

#include "common/text.h"
#include "debug_output_capture.h"
#include "routing_fixture.h"

namespace trelvis {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using testing::Route;

const std::vector<std::string> kFullConfiguration = {
    "netsh interface ipv4 add route 0.0.0.0/1 nexthop=10.0.85.1 interface=zeq-route-tap0 metric=0 "
    "store=active",
    "netsh interface ipv4 add route 128.0.0.0/1 nexthop=10.0.85.1 interface=zeq-route-tap0 "
    "metric=0 store=active",
    "netsh interface ipv6 add route fc00::/7 interface=1 metric=0 store=active",
    "netsh interface ipv6 add route 2000::/4 interface=1 metric=0 store=active",
    "netsh interface ipv6 add route 3000::/4 interface=1 metric=0 store=active",
    "route change 203.0.113.7 192.168.1.1 if 4",
    "route change 0.0.0.0/8 192.168.1.1 if 4",
    "route change 10.0.0.0/8 192.168.1.1 if 4",
    "route change 100.64.0.0/10 192.168.1.1 if 4",
    "route change 169.254.0.0/16 192.168.1.1 if 4",
    "route change 172.16.0.0/12 192.168.1.1 if 4",
    "route change 192.0.0.0/24 192.168.1.1 if 4",
    "route change 192.0.2.0/24 192.168.1.1 if 4",
    "route change 192.31.196.0/24 192.168.1.1 if 4",
    "route change 192.52.193.0/24 192.168.1.1 if 4",
    "route change 192.88.99.0/24 192.168.1.1 if 4",
    "route change 192.168.0.0/16 192.168.1.1 if 4",
    "route change 192.175.48.0/24 192.168.1.1 if 4",
    "route change 198.18.0.0/15 192.168.1.1 if 4",
    "route change 198.51.100.0/24 192.168.1.1 if 4",
    "route change 203.0.113.0/24 192.168.1.1 if 4",
    "route change 240.0.0.0/4 192.168.1.1 if 4",
};

std::string Text(std::u16string_view text) { return Utf16ToUtf8(text); }

using ConfigureRoutingTest = testing::RoutingFixture;

TEST_F(ConfigureRoutingTest, FullConfigurationRunsEveryGroupInOrder) {
  ::testing::internal::CaptureStdout();
  EXPECT_EQ(Configure(), 0);
  const std::string out = ::testing::internal::GetCapturedStdout();

  // The whole list is compared, so the order counts as well as the text.
  EXPECT_EQ(platform_.commands, kFullConfiguration);
  EXPECT_EQ(Text(FieldText(state_.tapName)), "zeq-route-tap0");
  EXPECT_EQ(Text(FieldText(state_.tapGateway)), "10.0.85.1");
  EXPECT_EQ(state_.tapIfIndex, 12u);
  EXPECT_EQ(Text(FieldText(state_.proxyAddress)), "203.0.113.7");
  EXPECT_EQ(Text(FieldText(state_.previousGateway)), "192.168.1.1");
  EXPECT_EQ(state_.previousIfIndex, 4u);
  EXPECT_TRUE(block_.IsInstalled());
  // Filter 1 is the permit filter; its interface index must be that of the TAP adapter, or DNS
  // through the tunnel would be blocked too.
  EXPECT_EQ(std::get<std::uint32_t>(engine_.filters.at(1).conditions.at(0).value), 12u);
  EXPECT_THAT(out, HasSubstr("getaddrinfo response 1\n\tFlags: 0x0\nAF_INET (IPv4)\n"));
  EXPECT_THAT(out, HasSubstr("Calling GetAdaptersAddresses function with family = AF_UNSPEC\n\n"));
}

TEST_F(ConfigureRoutingTest, FallbacksAndWhereEachGroupStops) {
  struct Case {
    // Results by exact command text; a command without an entry succeeds.
    std::map<std::string, std::int32_t> results;
    std::int32_t expectedResult;
    // A fallback that works adds one command, 22 + 1 = 23. When both forms fail the count ends
    // there: a1 at index 1 and a2 at index 2 make 3 commands.
    std::size_t expectedCommands;
    std::map<std::size_t, std::string> expectedAt;  // command index -> command
    bool blockStays;
  };
  const std::string a1 =
      "netsh interface ipv4 add route 128.0.0.0/1 nexthop=10.0.85.1 interface=zeq-route-tap0 "
      "metric=0 store=active";
  const std::string a2 =
      "netsh interface ipv4 set route 128.0.0.0/1 nexthop=10.0.85.1 interface=zeq-route-tap0 "
      "metric=0 store=active";
  const std::string b1 =
      "netsh interface ipv6 add route 2000::/4 interface=1 metric=0 store=active";
  const std::string b2 =
      "netsh interface ipv6 set route 2000::/4 interface=1 metric=0 store=active";
  const std::string c1 = "route change 203.0.113.7 192.168.1.1 if 4";
  // The fallback needs the /32 written out, and its interface is given as a quoted number rather
  // than a name.
  const std::string c2 =
      "netsh interface ipv4 add route 203.0.113.7/32 nexthop=192.168.1.1 interface=\"4\" metric=0 "
      "store=active";
  const std::string d1 = "route change 192.168.0.0/16 192.168.1.1 if 4";
  const std::string d2 =
      "netsh interface ipv4 add route 192.168.0.0/16 nexthop=192.168.1.1 interface=\"4\" metric=0 "
      "store=active";
  const auto cases = std::to_array<Case>({
      // add fails, set succeeds, the group goes on
      {{{a1, 1}}, 0, 23, {{1, a1}, {2, a2}, {3, kFullConfiguration[2]}}, true},
      {{{b1, 1}}, 0, 23, {{3, b1}, {4, b2}, {5, kFullConfiguration[4]}}, true},
      // route change fails, the netsh add form is used
      {{{c1, 1}}, 0, 23, {{5, c1}, {6, c2}, {7, kFullConfiguration[6]}}, true},
      {{{d1, 1}}, 0, 23, {{16, d1}, {17, d2}, {18, kFullConfiguration[17]}}, true},
      // both forms fail: stop with the second form's result
      {{{a1, 1}, {a2, 7}}, 7, 3, {{2, a2}}, false},
      {{{b1, 1}, {b2, -1}}, -1, 5, {{4, b2}}, false},
      {{{c1, 1}, {c2, 2}}, 2, 7, {{6, c2}}, false},
      {{{d1, 1}, {d2, 3}}, 3, 18, {{17, d2}}, false},
  });
  for (std::size_t i = 0; i < cases.size(); ++i) {
    SCOPED_TRACE(i);
    platform_.commands.clear();
    platform_.commandResults = cases[i].results;
    // The block and the record are reset so that the checks below reflect this case alone and not
    // a success before it.
    block_.Remove();
    state_ = RoutingState{};

    EXPECT_EQ(Configure(), cases[i].expectedResult);
    ASSERT_EQ(platform_.commands.size(), cases[i].expectedCommands);
    for (const auto& [index, command] : cases[i].expectedAt) {
      EXPECT_EQ(platform_.commands[index], command) << "at " << index;
    }
    // A working fallback keeps the block, while a group that fails in both forms takes it down
    // again.
    EXPECT_EQ(block_.IsInstalled(), cases[i].blockStays);
    // A failed configuration stays recorded, so that a reset can undo it.
    EXPECT_EQ(Text(FieldText(state_.proxyAddress)), "203.0.113.7");
  }
}

TEST_F(ConfigureRoutingTest, PreviousDefaultRoute) {
  struct Case {
    std::vector<ForwardRow> rows;
    const char* gateway;
    std::uint32_t ifIndex;
  };
  // The arguments are destination, gateway, interface index and metric. In the first case metric
  // 10 beats 50, so the route through interface 5 is taken although it comes second.
  const auto cases = std::to_array<Case>({
      {{Route({0, 0, 0, 0}, {192, 168, 1, 1}, 4, 50), Route({0, 0, 0, 0}, {10, 1, 1, 1}, 5, 10)},
       "10.1.1.1",
       5},
      // equal metrics: the earlier row of the sorted table
      {{Route({0, 0, 0, 0}, {192, 168, 1, 1}, 4, 10), Route({0, 0, 0, 0}, {10, 1, 1, 1}, 5, 10)},
       "192.168.1.1",
       4},
      // a default route through the TAP adapter is never the previous one
      {{Route({0, 0, 0, 0}, {10, 0, 85, 1}, 12, 1), Route({0, 0, 0, 0}, {192, 168, 1, 1}, 4, 30)},
       "192.168.1.1",
       4},
      // only destination 0.0.0.0 counts
      {{Route({10, 0, 0, 0}, {10, 9, 9, 9}, 6, 0), Route({0, 0, 0, 0}, {192, 168, 1, 1}, 4, 30)},
       "192.168.1.1",
       4},
  });
  for (std::size_t i = 0; i < cases.size(); ++i) {
    SCOPED_TRACE(i);
    platform_.forwardTable = cases[i].rows;
    platform_.commands.clear();
    // The state is not reset between cases, so each run must overwrite the gateway and index
    // recorded by the one before.
    EXPECT_EQ(Configure(), 0);
    EXPECT_EQ(Text(FieldText(state_.previousGateway)), cases[i].gateway);
    EXPECT_EQ(state_.previousIfIndex, cases[i].ifIndex);
    // Index 5 is the first command that uses the previous gateway.
    EXPECT_EQ(platform_.commands.at(5), std::string("route change 203.0.113.7 ") +
                                            cases[i].gateway + " if " +
                                            std::to_string(cases[i].ifIndex));
  }
}

TEST_F(ConfigureRoutingTest, NoDefaultRouteOutsideTheTapSucceedsWithoutCommands) {
  // The only default route leads through interface 12, the TAP adapter itself, so there is no
  // previous gateway to send the proxy's traffic to. Not even the TAP routes are added then, but
  // the block and the proxy address stay.
  platform_.forwardTable = {Route({0, 0, 0, 0}, {10, 0, 85, 1}, 12, 1)};
  EXPECT_EQ(Configure(), 0);
  EXPECT_THAT(platform_.commands, IsEmpty());
  EXPECT_TRUE(block_.IsInstalled());
  EXPECT_EQ(Text(FieldText(state_.proxyAddress)), "203.0.113.7");
  EXPECT_TRUE(FieldText(state_.previousGateway).empty());
}

TEST_F(ConfigureRoutingTest, TapGatewaySource) {
  struct Case {
    std::vector<std::u16string> adapterGateways;
    const char* requestGateway;
    const char16_t* recordedGateway;
    const char* expected;
  };
  const auto cases = std::to_array<Case>({
      {{u"10.0.85.254", u"10.0.85.253"}, "10.9.9.9", u"", "10.0.85.254"},
      {{}, "10.9.9.9", u"", "10.9.9.9"},
      {{}, "", u"", "10.0.85.1"},
      // a gateway recorded by an earlier configuration wins over the request
      {{}, "10.9.9.9", u"10.1.1.1", "10.1.1.1"},
  });
  for (std::size_t i = 0; i < cases.size(); ++i) {
    SCOPED_TRACE(i);
    platform_.adapters.adapters[1].ipv4Gateways = cases[i].adapterGateways;
    platform_.commands.clear();
    state_ = RoutingState{};
    CopyToField(state_.tapName, u"zeq-route-tap0");
    CopyToField(state_.tapGateway, cases[i].recordedGateway);

    EXPECT_EQ(Configure("203.0.113.7", "", cases[i].requestGateway), 0);
    EXPECT_EQ(Text(FieldText(state_.tapGateway)), cases[i].expected);
    EXPECT_THAT(platform_.commands.at(0),
                HasSubstr(std::string("nexthop=") + cases[i].expected + " "));
  }
}

// Compares the text fields by content and the monitor by identity, so a monitor replaced by
// another one would show up as a change.
bool SameRecord(const RoutingState& a, const RoutingState& b) {
  return FieldText(a.tapName) == FieldText(b.tapName) &&
         FieldText(a.tapGateway) == FieldText(b.tapGateway) && a.tapIfIndex == b.tapIfIndex &&
         FieldText(a.proxyAddress) == FieldText(b.proxyAddress) &&
         FieldText(a.previousGateway) == FieldText(b.previousGateway) &&
         a.previousIfIndex == b.previousIfIndex && a.monitor == b.monitor &&
         a.closeConnection == b.closeConnection;
}

TEST_F(ConfigureRoutingTest, UnusableRequestChangesNothing) {
  // A successful run comes first, so that there is a block and a record for a bad request to
  // damage.
  ASSERT_EQ(Configure(), 0);
  const RoutingState before = state_;
  // One unit more than the longest name accepted, which is 64.
  const std::string tooLong(65, 'n');
  struct Case {
    std::string tapDeviceName;
    std::string tapDeviceGatewayIp;
    // Valid by default, so that a row without its own proxy can fail only through its TAP name or
    // gateway.
    std::string proxyIp = "203.0.113.7";
  };
  // A blank, tab or quote in the name would change how the command line splits into arguments. The
  // byte 0xff never occurs in UTF-8, and the rows ending in \xc3 and \xe2\x82 stop in the middle
  // of a character.
  const auto cases = std::to_array<Case>({
      {"zeq route", ""},
      {"zeq\troute", ""},
      {"zeq\"route", ""},
      {tooLong, ""},
      {"zeq-route-tap0", "10.0.85"},
      {"zeq-route-tap0", "tap-gateway"},
      {"zeq-route-tap0", "10.0.85.256"},
      {"zeq-\xff-tap0", ""},
      {"zeq-route-tap0", "10.0.85.1\xc3"},
      {"zeq-route-tap0", "", "proxy-\xe2\x82"},
  });
  for (std::size_t i = 0; i < cases.size(); ++i) {
    SCOPED_TRACE(i);
    platform_.commands.clear();
    platform_.resolvedHosts.clear();
    engine_.calls.clear();
    EXPECT_EQ(Configure(cases[i].proxyIp.c_str(), cases[i].tapDeviceName.c_str(),
                        cases[i].tapDeviceGatewayIp.c_str()),
              -1);
    EXPECT_THAT(platform_.commands, IsEmpty());
    // The request is turned down before the proxy is resolved or the engine is called.
    EXPECT_THAT(platform_.resolvedHosts, IsEmpty());
    EXPECT_THAT(engine_.calls, IsEmpty());
    EXPECT_TRUE(block_.IsInstalled());
    EXPECT_TRUE(SameRecord(state_, before));
  }
}

TEST_F(ConfigureRoutingTest, TapNameOfSixtyFourUnitsFits) {
  const std::string name(64, 'n');
  // The adapter is renamed as well, because the block looks it up by its exact name.
  platform_.adapters.adapters[1].friendlyName = std::u16string(64, u'n');
  EXPECT_EQ(Configure("203.0.113.7", name.c_str()), 0);
  EXPECT_EQ(Text(FieldText(state_.tapName)), name);
  EXPECT_THAT(platform_.commands.at(0), HasSubstr("interface=" + name + " "));
}

TEST_F(ConfigureRoutingTest, EmptyProxyRemovesTheBlockAndKeepsTheRecord) {
  ASSERT_EQ(Configure(), 0);
  platform_.commands.clear();
  // Unlike a malformed request, an empty proxy takes down the block of the earlier run, but the
  // old proxy address stays on record.
  EXPECT_EQ(Configure(""), -1);
  EXPECT_FALSE(block_.IsInstalled());
  EXPECT_THAT(platform_.commands, IsEmpty());
  EXPECT_EQ(Text(FieldText(state_.proxyAddress)), "203.0.113.7");
}

TEST_F(ConfigureRoutingTest, ProxyWithOnlyIpv6AddressesFails) {
  ASSERT_EQ(Configure(), 0);
  platform_.commands.clear();
  // Both answers are printed, yet neither is IPv4, so there is no address to route to.
  platform_.resolution.addresses = {{AddressFamily::kIpv6, 0, u""},
                                    {AddressFamily::kIpv6, 0x400, u""}};
  ::testing::internal::CaptureStdout();
  EXPECT_EQ(Configure("v6only.example"), -1);
  EXPECT_EQ(::testing::internal::GetCapturedStdout(),
            "getaddrinfo response 1\n\tFlags: 0x0\ngetaddrinfo response 2\n\tFlags: 0x400\n");
  // The first host is from the successful run above; this log was not cleared.
  EXPECT_THAT(platform_.resolvedHosts, ElementsAre("203.0.113.7", "v6only.example"));
  EXPECT_FALSE(block_.IsInstalled());
  EXPECT_THAT(platform_.commands, IsEmpty());
}

TEST_F(ConfigureRoutingTest, HostNameIsPinnedToItsFirstIpv4Address) {
  // The leading IPv6 answer is skipped and the first IPv4 one is kept. The route command then
  // carries that address and not the host name.
  platform_.resolution.addresses = {{AddressFamily::kIpv6, 0, u""},
                                    {AddressFamily::kIpv4, 0, u"198.51.100.20"},
                                    {AddressFamily::kIpv4, 0, u"198.51.100.21"}};
  EXPECT_EQ(Configure("proxy.example"), 0);
  EXPECT_EQ(Text(FieldText(state_.proxyAddress)), "198.51.100.20");
  EXPECT_EQ(platform_.commands.at(5), "route change 198.51.100.20 192.168.1.1 if 4");
}

TEST_F(ConfigureRoutingTest, ResolutionFailureIsLoggedAndRemovesTheBlock) {
  ASSERT_EQ(Configure(), 0);
  platform_.resolution = {.error = 11001, .errorText = u"No such host is known.", .addresses = {}};
  ::testing::internal::CaptureStderr();
  // The resolver's code 11001 is not passed on; only its text reaches the log.
  EXPECT_EQ(Configure("nowhere.example"), -1);
  const std::string err = ::testing::internal::GetCapturedStderr();
  if (testing::kDebugLinesOnStderr) {
    EXPECT_EQ(err, "getaddrinfo failed with error: No such host is known.\n");
  }
  EXPECT_FALSE(block_.IsInstalled());
}

TEST_F(ConfigureRoutingTest, DnsBlockFailureIsTheResult) {
  ::testing::internal::CaptureStderr();
  EXPECT_EQ(Configure("203.0.113.7", "ZEQ-route-tap0"), -1);
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "could not find ZEQ-route-tap0\n");
  EXPECT_THAT(platform_.commands, IsEmpty());
  // The block is installed before the proxy is recorded, so a failure there leaves the record
  // empty.
  EXPECT_TRUE(FieldText(state_.proxyAddress).empty());

  engine_.failures = {{"Open", 1764}};
  // An engine error is returned with its own code, unlike the -1 for an adapter that was not
  // found.
  EXPECT_EQ(Configure(), 1764);
  EXPECT_FALSE(block_.IsInstalled());
  EXPECT_THAT(platform_.commands, IsEmpty());
}

TEST_F(ConfigureRoutingTest, ForwardTableFailureIsTheResult) {
  // The table's error code becomes the result, with no route command issued and no block left in
  // place.
  platform_.forwardTableError = 8;
  ::testing::internal::CaptureStderr();
  EXPECT_EQ(Configure(), 8);
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "could not read the forward table: 8\n");
  EXPECT_THAT(platform_.commands, IsEmpty());
  EXPECT_FALSE(block_.IsInstalled());
}

TEST_F(ConfigureRoutingTest, SecondConfigurationKeepsTheBlockAndRunsAgain) {
  ASSERT_EQ(Configure(), 0);
  const auto engineCalls = engine_.calls;
  platform_.commands.clear();
  EXPECT_EQ(Configure(), 0);
  // An equal log means that the second run made no engine call, while the route commands are all
  // issued again.
  EXPECT_EQ(engine_.calls, engineCalls);
  EXPECT_EQ(platform_.commands, kFullConfiguration);
}

TEST_F(ConfigureRoutingTest, MissingIpv6LoopbackPrintsMinusOne) {
  // The missing index is printed as a signed number, and the IPv6 commands are still issued with
  // it.
  platform_.ipv6LoopbackIndex = kNoInterface;
  ASSERT_EQ(Configure(), 0);
  EXPECT_EQ(platform_.commands.at(2),
            "netsh interface ipv6 add route fc00::/7 interface=-1 metric=0 store=active");
}

TEST_F(ConfigureRoutingTest, AdapterWalkRetriesWithTheSizeAskedFor) {
  ASSERT_EQ(Configure(), 0);
  // Zeroed so that the 12 checked below must come from this walk and not from the first run.
  state_.tapIfIndex = 0;
  // The walk offers 15000 bytes, is told 40000 and tries again within the same run. The block's
  // own lookup does not retry like this.
  platform_.adapters.bytesNeeded = 40000;
  platform_.adapters.bufferSizes.clear();
  EXPECT_EQ(Configure(), 0);
  // The block is installed already and does not list again.
  EXPECT_THAT(platform_.adapters.bufferSizes, ElementsAre(15000u, 40000u));
  EXPECT_EQ(state_.tapIfIndex, 12u);
}

TEST_F(ConfigureRoutingTest, AdapterWalkFailureVisitsNothing) {
  // The block has to be in place first: its own adapter lookup would otherwise meet the scripted
  // error and end the run before the walk.
  ASSERT_EQ(Configure(), 0);
  state_.tapIfIndex = 0;
  struct Case {
    std::uint32_t listError;
    // The fake asks for this much more than each buffer it is given, so no retry can catch up. It
    // applies only while listError is 0, which the fake checks first.
    std::uint32_t growthPerCall;
    const char* report;
    std::size_t calls;
  };
  const auto cases = std::to_array<Case>({
      {232, 0,
       "Call to GetAdaptersAddresses failed with error: 232\n"
       "\tNo addresses were found for the requested parameters\n",
       1},
      {8, 0, "Memory allocation failed for IP_ADAPTER_ADDRESSES struct\n", 1},
      // a list that outgrows every buffer is given up after three attempts
      {0, 1000, "Call to GetAdaptersAddresses failed with error: 111\n\tError: ", 3},
  });
  for (std::size_t i = 0; i < cases.size(); ++i) {
    SCOPED_TRACE(i);
    platform_.adapters.listError = cases[i].listError;
    platform_.adapters.growthPerCall = cases[i].growthPerCall;
    platform_.adapters.bufferSizes.clear();
    platform_.commands.clear();
    ::testing::internal::CaptureStdout();
    // A failed walk is reported but not fatal: the index stays 0, and the full set of commands
    // still runs.
    EXPECT_EQ(Configure(), 0);
    EXPECT_THAT(::testing::internal::GetCapturedStdout(), HasSubstr(cases[i].report));
    EXPECT_EQ(platform_.adapters.bufferSizes.size(), cases[i].calls);
    EXPECT_EQ(state_.tapIfIndex, 0u);
    EXPECT_EQ(platform_.commands.size(), kFullConfiguration.size());
  }
}

}  // namespace
}  // namespace trelvis
