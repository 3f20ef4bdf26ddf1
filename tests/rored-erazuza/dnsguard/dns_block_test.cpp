#include "dnsguard/dns_block.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <array>

#include "dnsguard/dns_block_filters.h"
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
    adapters_.adapters = {{u"Ethernet", 4, {}, {}}, {u"zeq-route-tap0", 12, {}, {}}};
  }

  FakeFilterEngine engine_;
  FakeAdapterList adapters_;
  DnsBlock block_{engine_, adapters_};
};

TEST_F(DnsBlockTest, InstallsSublayerAndBothFiltersForTheTapIndex) {
  ::testing::internal::CaptureStdout();
  EXPECT_EQ(block_.Install(u"zeq-route-tap0"), 0u);
  EXPECT_EQ(::testing::internal::GetCapturedStdout(),
            "found zeq-route-tap0 at index 12\n"
            "connected to filtering engine\n"
            "created filtering sublayer\n"
            "port 53 blocked with filter 7"
            "whitelisted traffic on zeq-route-tap0 with filter 8\n");

  EXPECT_TRUE(block_.IsInstalled());
  EXPECT_THAT(adapters_.queries, ElementsAre(AdapterQuery::kIpv4));
  EXPECT_THAT(engine_.calls,
              ElementsAre("Open", "AddSublayer", "AddFilter block", "AddFilter permit"));
  EXPECT_THAT(engine_.sublayers,
              ElementsAre(SublayerDefinition{kFakeSublayerKey, u"Veror UVU Vadud", 0xFFFF}));
  const Guid connectV4{
      0xc38d57d1, 0x05a7, 0x4c33, {0x90, 0x4f, 0x7f, 0xbc, 0xee, 0xe6, 0x0e, 0x82}};
  const Guid ipProtocol{
      0x3971ef2b, 0x623e, 0x4f9a, {0x8c, 0xb1, 0x6e, 0x79, 0xb8, 0x06, 0xb9, 0xa7}};
  const Guid remotePort{
      0xc35a604d, 0xd22b, 0x4e1a, {0x91, 0xb4, 0x68, 0xf6, 0x74, 0xee, 0x67, 0x4b}};
  const Guid ifIndex{0x667fd755, 0xd695, 0x434a, {0x8a, 0xf5, 0xd3, 0x83, 0x5a, 0x12, 0x59, 0xbc}};
  EXPECT_THAT(engine_.filters,
              ElementsAre(FilterDefinition{.displayName = u"zeqTrelvis",
                                           .layer = connectV4,
                                           .sublayer = kFakeSublayerKey,
                                           .weight = 10,
                                           .conditions = {{ipProtocol, std::uint8_t{17}},
                                                          {remotePort, std::uint16_t{53}}},
                                           .action = FilterAction::kBlock},
                          FilterDefinition{.displayName = u"zeqTrelvis",
                                           .layer = connectV4,
                                           .sublayer = kFakeSublayerKey,
                                           .weight = 20,
                                           .conditions = {{ifIndex, std::uint32_t{12}}},
                                           .action = FilterAction::kPermit}));
}

TEST_F(DnsBlockTest, SecondInstallAddsNothing) {
  ASSERT_EQ(block_.Install(u"zeq-route-tap0"), 0u);
  adapters_.adapters.clear();
  EXPECT_EQ(block_.Install(u"other"), 0u);
  EXPECT_EQ(engine_.calls.size(), 4u);
  EXPECT_EQ(adapters_.queries.size(), 1u);
}

TEST_F(DnsBlockTest, RemoveDeletesFiltersThenSublayerThenCloses) {
  ASSERT_EQ(block_.Install(u"zeq-route-tap0"), 0u);
  engine_.calls.clear();
  block_.Remove();
  EXPECT_THAT(engine_.calls, ElementsAre("DeleteFilterById 7", "DeleteFilterById 8",
                                         "DeleteSublayerByKey", "Close"));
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
  EXPECT_THAT(engine_.calls, ElementsAre("DeleteFilterById 7", "DeleteFilterById 8",
                                         "DeleteSublayerByKey", "Close"));
  EXPECT_FALSE(block_.IsInstalled());
}

TEST_F(DnsBlockTest, EveryFailingEngineStepLeavesNothingBehind) {
  struct Case {
    const char* failingCall;
    std::uint32_t code;
    const char* stderrText;
    std::vector<std::string> calls;
  };
  // Only what was added is deleted: a filter id the engine never handed out
  // is never passed to a delete.
  const auto cases = std::to_array<Case>({
      {"Open", 1764, "could not connect to to filtering engine: 1764\n", {"Open"}},
      {"AddSublayer",
       0x80320009,
       "could not create filtering sublayer: -2144206839\n",
       {"Open", "AddSublayer", "DeleteSublayerByKey", "Close"}},
      {"AddFilter block",
       5,
       "could not block port 53: 5\n",
       {"Open", "AddSublayer", "AddFilter block", "DeleteSublayerByKey", "Close"}},
      {"AddFilter permit",
       87,
       "could not whitelist traffic on zeq-route-tap0 : 87\n",
       {"Open", "AddSublayer", "AddFilter block", "AddFilter permit", "DeleteFilterById 7",
        "DeleteSublayerByKey", "Close"}},
  });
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
    EXPECT_EQ(block.Install(u"zeq-route-tap0"), 0u);
  }
}

TEST_F(DnsBlockTest, AdapterNameIsMatchedWithRegardToCase) {
  ::testing::internal::CaptureStderr();
  EXPECT_EQ(block_.Install(u"ZEQ-route-tap0"), kAdapterNotFound);
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "could not find ZEQ-route-tap0\n");
  EXPECT_THAT(engine_.calls, IsEmpty());
  EXPECT_FALSE(block_.IsInstalled());
}

TEST_F(DnsBlockTest, AdapterListFailureIsReturned) {
  adapters_.listError = 232;
  ::testing::internal::CaptureStdout();
  EXPECT_EQ(block_.Install(u"zeq-route-tap0"), 232u);
  EXPECT_EQ(::testing::internal::GetCapturedStdout(), "could not fetch network device list: 232\n");
  EXPECT_THAT(engine_.calls, IsEmpty());
}

TEST_F(DnsBlockTest, ListOutgrowingTheBufferFailsOnceThenUsesTheLearnedSize) {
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
