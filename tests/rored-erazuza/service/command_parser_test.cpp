/*
 * Feeds JSON request texts to ParseCommandRequest and checks which fields it copies, which it
 * leaves at their defaults and when it refuses. Each row of one table pairs a text with the
 * expected result. The parsed request is flattened by FieldsOf into plain strings, and
 * ExpectFields compares the two member by member. A refused request may still carry fields that
 * were copied, so the flag and the fields are checked together.
 */
#include <gtest/gtest.h>

#include <array>
#include <string>

#include "service/command_parser.h"

namespace trelvis {
namespace {

// The defaults stand for absent members, so a row names just what differs: {} expects empty texts,
// 0 and no refusal.
struct Fields {
  std::string action{};
  std::string proxyIp{};
  std::string tapDeviceName{};
  std::string tapDeviceGatewayIp{};
  std::int32_t isAutoConnect = 0;
  bool refused = false;
};

// Copies each text into a std::string, so the result does not depend on the lifetime of parsed,
// which is a temporary in the loop below.
Fields FieldsOf(const ParsedRequest& parsed) {
  return {std::string(RequestText(parsed.request.action)),
          std::string(RequestText(parsed.request.proxyIp)),
          std::string(RequestText(parsed.request.tapDeviceName)),
          std::string(RequestText(parsed.request.tapDeviceGatewayIp)),
          parsed.request.isAutoConnect,
          parsed.refused};
}

// EXPECT rather than ASSERT, so one bad row reports all its differing members and the later rows
// still run.
void ExpectFields(const Fields& actual, const Fields& expected) {
  EXPECT_EQ(actual.action, expected.action);
  EXPECT_EQ(actual.proxyIp, expected.proxyIp);
  EXPECT_EQ(actual.tapDeviceName, expected.tapDeviceName);
  EXPECT_EQ(actual.tapDeviceGatewayIp, expected.tapDeviceGatewayIp);
  EXPECT_EQ(actual.isAutoConnect, expected.isAutoConnect);
  EXPECT_EQ(actual.refused, expected.refused);
}

std::string WithProxyIp(const std::string& value) {
  return R"({"action":"configureRouting","parameters":{"proxyIp":")" + value + R"("}})";
}

TEST(ParseCommandRequestTest, CopiesTheKnownMembers) {
  struct Case {
    std::string text;
    Fields expected;
  };
  const std::string longest(127, 'p');
  const std::string overLong(128, 'p');
  // 4294967297 is 2^32 + 1, so its low 32 bits give 1. Refusal goes by the member that wins: an
  // action with a NUL in it, followed by a plain one, is not refused.
  const auto cases = std::to_array<Case>({
      {R"({"parameters":{"tapDeviceGatewayIp":"10.0.85.1","tapDeviceName":"tap 1",)"
       R"("proxyIp":"proxy.example","isAutoConnect":true,"other":1},"action":"configureRouting",)"
       R"("extra":[1,2]})",
       {"configureRouting", "proxy.example", "tap 1", "10.0.85.1", 1}},
      // isAutoConnect: a boolean, or an integer by its low 32 bits.
      {R"({"parameters":{"isAutoConnect":false}})", {}},
      {R"({"parameters":{"isAutoConnect":7}})", {.isAutoConnect = 7}},
      {R"({"parameters":{"isAutoConnect":4294967297}})", {.isAutoConnect = 1}},
      {R"({"parameters":{"isAutoConnect":-1}})", {.isAutoConnect = -1}},
      {R"({"parameters":{"isAutoConnect":2.5}})", {}},
      {R"({"parameters":{"isAutoConnect":"1"}})", {}},
      // The later of two members wins, also over an over-long one.
      {R"({"action":"first","action":"second"})", {"second"}},
      {R"({"parameters":{"proxyIp":")" + overLong + R"(","proxyIp":"192.0.2.1"}})",
       {.proxyIp = "192.0.2.1"}},
      // Names are compared exactly.
      {R"({"Action":"resetRouting","parameters":{"ProxyIp":"192.0.2.1"}})", {}},
      // Members of another type count as absent.
      {R"({"action":1,"parameters":{"proxyIp":null,"tapDeviceName":["x"]}})", {}},
      {R"({"action":"a","action":{"b":1}})", {"a"}},
      {R"({"action":"configureRouting","parameters":"proxyIp"})", {"configureRouting"}},
      // Not an object, or not JSON at all.
      {R"(["configureRouting"])", {}},
      {R"("configureRouting")", {}},
      {"configureRouting", {}},
      {R"({"action":"configureRouting")", {}},
      {"", {}},
      // An escaped NUL would cut the text short: it refuses the request.
      {R"({"action":"resetRouting\u0000 x"})", {.refused = true}},
      {R"({"action":"\u0000"})", {.refused = true}},
      {WithProxyIp(R"(127.0.0.1\u0000 evil)"), {.action = "configureRouting", .refused = true}},
      {R"({"parameters":{"tapDeviceName":"tap\u0000"}})", {.refused = true}},
      {R"({"action":"a\u0000","action":"resetRouting"})", {"resetRouting"}},
      // 127 bytes fit a field; 128 refuse the request.
      {WithProxyIp(longest), {"configureRouting", longest}},
      {WithProxyIp(overLong), {.action = "configureRouting", .refused = true}},
      {R"({"action":")" + overLong + R"("})", {.refused = true}},
      {R"({"parameters":{"tapDeviceName":")" + overLong + R"("}})", {.refused = true}},
      {R"({"parameters":{"tapDeviceGatewayIp":")" + overLong + R"("}})", {.refused = true}},
  });
  for (std::size_t i = 0; i < cases.size(); ++i) {
    // Failures in ExpectFields share the same source lines; the index tells the rows apart.
    SCOPED_TRACE(i);
    ExpectFields(FieldsOf(ParseCommandRequest(cases[i].text)), cases[i].expected);
  }
}

}  // namespace
}  // namespace trelvis
