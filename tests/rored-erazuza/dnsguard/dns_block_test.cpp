#include "dnsguard/dns_block.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <array>
#include <string>
#include <utility>
#include <vector>

#include "fake_adapter_list.h"
#include "fake_filter_engine.h"

namespace trelvis {
namespace {

using ::testing::ElementsAre;
using testing::FakeAdapterList;
using testing::FakeFilterEngine;
using ::testing::IsEmpty;
using testing::kFakeSublayerKey;

class DnsBlockTest : public ::testing::Test {
 protected:
  DnsBlockTest() {
    adapters_.adapters = {{u"Ethernet", 4, {}, {}, 4}, {u"zeq-route-tap0", 12, {}, {}, 22}};
  }

  FakeFilterEngine engine_;
  FakeAdapterList adapters_;
  // Declared last, so it is built after the fakes it works on and destroyed before them. Tests
  // change the fakes later and rely on the block seeing that.
  DnsBlock block_{engine_, adapters_};
};

const Guid kConnectV4{0xc38d57d1, 0x05a7, 0x4c33, {0x90, 0x4f, 0x7f, 0xbc, 0xee, 0xe6, 0x0e, 0x82}};
const Guid kConnectV6{0x4a72393b, 0x319f, 0x44bc, {0x84, 0xc3, 0xba, 0x54, 0xdc, 0xb3, 0xb6, 0xb4}};

FilterDefinition ZeqFilter(const Guid& layer, std::uint64_t weight,
                           std::vector<FilterCondition> conditions, FilterAction action) {
  return {.displayName = u"zeqTrelvis",
          .layer = layer,
          .sublayer = kFakeSublayerKey,
          .weight = weight,
          .conditions = std::move(conditions),
          .action = action};
}

FilterDefinition Port53Block(const Guid& layer, std::uint8_t protocol) {
  const Guid ipProtocol{
      0x3971ef2b, 0x623e, 0x4f9a, {0x8c, 0xb1, 0x6e, 0x79, 0xb8, 0x06, 0xb9, 0xa7}};
  const Guid remotePort{
      0xc35a604d, 0xd22b, 0x4e1a, {0x91, 0xb4, 0x68, 0xf6, 0x74, 0xee, 0x67, 0x4b}};
  return ZeqFilter(layer, 10, {{ipProtocol, protocol}, {remotePort, std::uint16_t{53}}},
                   FilterAction::kBlock);
}

FilterDefinition InterfacePermit(const Guid& layer, std::uint32_t ifIndex) {
  const Guid ifIndexField{
      0x667fd755, 0xd695, 0x434a, {0x8a, 0xf5, 0xd3, 0x83, 0x5a, 0x12, 0x59, 0xbc}};
  return ZeqFilter(layer, 20, {{ifIndexField, ifIndex}}, FilterAction::kPermit);
}

constexpr std::uint8_t kUdp = 17;
constexpr std::uint8_t kTcp = 6;

TEST_F(DnsBlockTest, InstallsSublayerAndFiltersForEachTapIndex) {
  ::testing::internal::CaptureStdout();
  EXPECT_EQ(block_.Install(u"zeq-route-tap0"), 0u);
  EXPECT_EQ(::testing::internal::GetCapturedStdout(),
            "found zeq-route-tap0 at index 12\n"
            "connected to filtering engine\n"
            "created filtering sublayer\n"
            "port 53 blocked with filter 7"
            "whitelisted traffic on zeq-route-tap0 with filter 8\n"
            "TCP port 53 blocked with filter 9\n"
            "IPv6 port 53 blocked with filter 10\n"
            "IPv6 TCP port 53 blocked with filter 11\n"
            "whitelisted IPv6 traffic on zeq-route-tap0 with filter 12\n");

  EXPECT_TRUE(block_.IsInstalled());
  EXPECT_THAT(adapters_.queries, ElementsAre(AdapterQuery::kIpv4));
  EXPECT_THAT(engine_.calls,
              ElementsAre("Open", "AddSublayer", "AddFilter 1", "AddFilter 2", "AddFilter 3",
                          "AddFilter 4", "AddFilter 5", "AddFilter 6"));
  EXPECT_THAT(engine_.sublayers,
              ElementsAre(SublayerDefinition{kFakeSublayerKey, u"Veror UVU Vadud", 0xFFFF}));
  // The IPv6 permit names the adapter's IPv6 interface, not its IPv4 one.
  EXPECT_THAT(engine_.filters,
              ElementsAre(Port53Block(kConnectV4, kUdp), InterfacePermit(kConnectV4, 12),
                          Port53Block(kConnectV4, kTcp), Port53Block(kConnectV6, kUdp),
                          Port53Block(kConnectV6, kTcp), InterfacePermit(kConnectV6, 22)));
}

TEST_F(DnsBlockTest, TapWithoutIpv6LeavesIpv6DnsBlockedEverywhere) {
  adapters_.adapters[1].ipv6IfIndex = 0;
  ::testing::internal::CaptureStdout();
  EXPECT_EQ(block_.Install(u"zeq-route-tap0"), 0u);
  EXPECT_THAT(::testing::internal::GetCapturedStdout(),
              ::testing::HasSubstr(
                  "zeq-route-tap0 has no IPv6 interface: IPv6 DNS is blocked everywhere\n"));
  EXPECT_THAT(engine_.filters,
              ElementsAre(Port53Block(kConnectV4, kUdp), InterfacePermit(kConnectV4, 12),
                          Port53Block(kConnectV4, kTcp), Port53Block(kConnectV6, kUdp),
                          Port53Block(kConnectV6, kTcp)));
}

TEST_F(DnsBlockTest, SecondInstallAddsNothing) {
  ASSERT_EQ(block_.Install(u"zeq-route-tap0"), 0u);
  adapters_.adapters.clear();
  EXPECT_EQ(block_.Install(u"other"), 0u);
  EXPECT_EQ(engine_.calls.size(), 8u);
  EXPECT_EQ(adapters_.queries.size(), 1u);
}

TEST_F(DnsBlockTest, RemoveDeletesFiltersThenSublayerThenCloses) {
  ASSERT_EQ(block_.Install(u"zeq-route-tap0"), 0u);
  engine_.calls.clear();
  block_.Remove();
  EXPECT_THAT(engine_.calls,
              ElementsAre("DeleteFilterById 7", "DeleteFilterById 8", "DeleteFilterById 9",
                          "DeleteFilterById 10", "DeleteFilterById 11", "DeleteFilterById 12",
                          "DeleteSublayerByKey", "Close"));
  EXPECT_THAT(engine_.liveFilters, IsEmpty());
  EXPECT_FALSE(block_.IsInstalled());

  engine_.calls.clear();
  block_.Remove();
  EXPECT_THAT(engine_.calls, IsEmpty());
}

TEST_F(DnsBlockTest, RemoveIgnoresEngineErrors) {
  ASSERT_EQ(block_.Install(u"zeq-route-tap0"), 0u);
  engine_.failures = {{"DeleteFilterById 7", 5}, {"DeleteSublayerByKey", 5}};
  engine_.calls.clear();
  block_.Remove();
  EXPECT_THAT(engine_.calls,
              ElementsAre("DeleteFilterById 7", "DeleteFilterById 8", "DeleteFilterById 9",
                          "DeleteFilterById 10", "DeleteFilterById 11", "DeleteFilterById 12",
                          "DeleteSublayerByKey", "Close"));
  EXPECT_FALSE(block_.IsInstalled());
}

TEST_F(DnsBlockTest, EveryFailingEngineStepLeavesNothingBehind) {
  struct Case {
    std::string failingCall;
    std::uint32_t code;
    std::string stderrText;
    std::vector<std::string> calls;
  };
  // Only what was added is deleted: a filter id the engine never handed out
  // is never passed to a delete.
  std::vector<Case> cases = {
      {"Open", 1764, "could not connect to to filtering engine: 1764\n", {"Open"}},
      {"AddSublayer",
       0x80320009,
       "could not create filtering sublayer: -2144206839\n",
       {"Open", "AddSublayer", "DeleteSublayerByKey", "Close"}},
  };
  // Each filter's failure deletes the filters added before it, and only those.
  const auto filterFailures = std::to_array<const char*>({
      "could not block port 53: 5\n",
      "could not whitelist traffic on zeq-route-tap0 : 5\n",
      "could not block TCP port 53: 5\n",
      "could not block IPv6 port 53: 5\n",
      "could not block IPv6 TCP port 53: 5\n",
      "could not whitelist IPv6 traffic on zeq-route-tap0 : 5\n",
  });
  for (std::size_t failing = 0; failing < filterFailures.size(); ++failing) {
    Case filterCase{"AddFilter " + std::to_string(failing + 1),
                    5,
                    filterFailures[failing],
                    {"Open", "AddSublayer"}};
    for (std::size_t i = 0; i <= failing; ++i) {
      filterCase.calls.push_back("AddFilter " + std::to_string(i + 1));
    }
    for (std::size_t i = 0; i < failing; ++i) {
      filterCase.calls.push_back("DeleteFilterById " + std::to_string(7 + i));
    }
    filterCase.calls.insert(filterCase.calls.end(), {"DeleteSublayerByKey", "Close"});
    cases.push_back(filterCase);
  }
  for (std::size_t i = 0; i < cases.size(); ++i) {
    SCOPED_TRACE(i);
    FakeFilterEngine engine;
    DnsBlock block(engine, adapters_);
    engine.failures = {{cases[i].failingCall, cases[i].code}};
    ::testing::internal::CaptureStderr();
    EXPECT_EQ(block.Install(u"zeq-route-tap0"), cases[i].code);
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), cases[i].stderrText);
    EXPECT_EQ(engine.calls, cases[i].calls);
    EXPECT_FALSE(block.IsInstalled());

    // Nothing is left to remove, and a later install starts afresh.
    engine.failures.clear();
    engine.calls.clear();
    block.Remove();
    EXPECT_THAT(engine.calls, IsEmpty());
    EXPECT_THAT(engine.liveFilters, IsEmpty());
    EXPECT_EQ(block.Install(u"zeq-route-tap0"), 0u);
  }
}

TEST_F(DnsBlockTest, AdapterNameIsMatchedWithRegardToCase) {
  ::testing::internal::CaptureStderr();
  // The name differs from the fixture's adapter in case alone. The engine log stays empty because
  // the lookup comes before Open.
  EXPECT_EQ(block_.Install(u"ZEQ-route-tap0"), kAdapterNotFound);
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "could not find ZEQ-route-tap0\n");
  EXPECT_THAT(engine_.calls, IsEmpty());
  EXPECT_FALSE(block_.IsInstalled());
}

TEST_F(DnsBlockTest, AdapterListFailureIsReturned) {
  // The fake returns this code before it hands over any adapter, and Install passes it on
  // unchanged.
  adapters_.listError = 232;
  ::testing::internal::CaptureStdout();
  EXPECT_EQ(block_.Install(u"zeq-route-tap0"), 232u);
  EXPECT_EQ(::testing::internal::GetCapturedStdout(), "could not fetch network device list: 232\n");
  EXPECT_THAT(engine_.calls, IsEmpty());
}

TEST_F(DnsBlockTest, ListOutgrowingTheBufferFailsOnceThenUsesTheLearnedSize) {
  // The first lookup offers 16384 bytes; the fake answers with overflow and writes back 20000.
  // Install gives up at once but keeps that size, so the second call on the same object offers
  // 20000 and succeeds.
  adapters_.bytesNeeded = 20000;
  ::testing::internal::CaptureStdout();
  EXPECT_EQ(block_.Install(u"zeq-route-tap0"), kErrorBufferOverflow);
  EXPECT_EQ(::testing::internal::GetCapturedStdout(), "could not fetch network device list: 111\n");
  EXPECT_FALSE(block_.IsInstalled());
  EXPECT_THAT(engine_.calls, IsEmpty());

  EXPECT_EQ(block_.Install(u"zeq-route-tap0"), 0u);
  EXPECT_THAT(adapters_.bufferSizes, ElementsAre(16384u, 20000u));
  EXPECT_TRUE(block_.IsInstalled());
}

}  // namespace
}  // namespace trelvis
