/*
 * Feeds requests to HandleRequest as a pipe client would and checks the result, the reply text and
 * the routing calls they cause. Each request passes through a CommandChannel, which joins the
 * state record to a routing port; a fake port records the calls as text and returns chosen
 * results. Table tests build a new state, port and channel where earlier calls or ownership would
 * blur a case. The later tests cover what depends on order: which connection's end resets the
 * routes, how long the monitor runs, and that two threads sharing a channel never configure at the
 * same time.
 */
#include <gtest/gtest.h>
#include <json.h>

#include <array>
#include <atomic>
#include <chrono>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "fake_routing_port.h"
#include "service/command_dispatch.h"
#include "service/command_handler.h"
#include "service/request_handler.h"

namespace trelvis::testing {
namespace {

using Calls = std::vector<std::string>;

// The argument is inserted as raw JSON, not quoted, so a case can pass true, false or the number
// 1.
std::string ConfigureRequest(const std::string& isAutoConnect) {
  return R"({"action":"configureRouting","parameters":{"proxyIp":"192.0.2.7",)"
         R"("tapDeviceName":"zeq-route-tap0","tapDeviceGatewayIp":"10.0.85.1","isAutoConnect":)" +
         isAutoConnect + "}}";
}

// The calls of a successful configuration. The first entry alone is what a refused one leaves,
// since the monitor starts only afterwards.
const Calls kConfigureCalls = {
    "configure proxyIp=192.0.2.7 tap=zeq-route-tap0 gateway=10.0.85.1",
    "startMonitor",
};

// The return value next to the reply text, which are separate outcomes: a request can fail and
// still be answered.
struct Answer {
  std::int32_t result = 0;
  std::string reply;
};

constexpr ConnectionId kFirst = 1;

// Gives the handler a reply buffer of one pipe message. The request goes in with its length, so it
// needs no terminator and may contain zero bytes.
Answer HandleWith(CommandChannel& channel, const char* request, std::size_t length,
                  ConnectionId connection = kFirst) {
  std::array<char, kPipeMessageCapacity> reply{};
  // Holds the buffer's capacity on the way in and the reply's length on the way out. The string
  // below is cut to that length, so it must never exceed the capacity.
  std::uint64_t replyLength = reply.size();
  const std::int32_t result = HandleRequest(request, static_cast<std::uint32_t>(length),
                                            reply.data(), &replyLength, &channel, connection);
  return {result, std::string(reply.data(), static_cast<std::size_t>(replyLength))};
}

// The channel refers to the state and the port, so it is declared after them. Tests that need
// several independent runs build their own set instead.
class HandleRequestTest : public ::testing::Test {
 protected:
  Answer Handle(std::string_view request) { return Handle(request.data(), request.size()); }
  Answer Handle(const char* request, std::size_t length) {
    return HandleWith(channel_, request, length);
  }

  RoutingState state_{};
  FakeRoutingPort routing_;
  CommandChannel channel_{state_, routing_};
};

TEST_F(HandleRequestTest, RepliesWithTheStatusLine) {
  struct Case {
    std::string request;
    std::int32_t routingResult;
    std::string reply;
    Calls calls;
  };
  // Too long for both members it is tried in, proxyIp and action. The replies differ because the
  // action was read in the first case and is itself refused in the second.
  const std::string overLong(128, 'x');
  const auto cases = std::to_array<Case>({
      {ConfigureRequest("true"), 0,
       R"({"action":"configureRouting", "statusCode": 0, "errorMessage": "", "connectionStatus":0 })",
       kConfigureCalls},
      {ConfigureRequest("false"), 0,
       R"({"action":"configureRouting", "statusCode": 0, "errorMessage": "", "connectionStatus":0 })",
       kConfigureCalls},
      // A failure that leaves nothing configured starts no monitor.
      {ConfigureRequest("1"),
       1764,
       R"({"action":"configureRouting", "statusCode": 1, "errorMessage": "", "connectionStatus":0 })",
       {kConfigureCalls.front()}},
      // Without parameters the configuration runs with empty texts and fails there.
      {R"({"action":"configureRouting"})",
       -1,
       R"({"action":"configureRouting", "statusCode": 1, "errorMessage": "", "connectionStatus":0 })",
       {"configure proxyIp= tap= gateway="}},
      {R"({"action":"resetRouting"})",
       0,
       R"({"action":"resetRouting", "statusCode": 0, "errorMessage": "", "connectionStatus":0 })",
       {"stopMonitor", "reset"}},
      {R"({"action":"resetRouting"})",
       1,
       R"({"action":"resetRouting", "statusCode": 1, "errorMessage": "", "connectionStatus":0 })",
       {"stopMonitor", "reset"}},
      // Anything else fails and leaves the monitor alone.
      {R"({"action":"bogus"})",
       0,
       R"({"action":"bogus", "statusCode": 1, "errorMessage": "", "connectionStatus":0 })",
       {}},
      {"{}", 0, R"({"action":"", "statusCode": 1, "errorMessage": "", "connectionStatus":0 })", {}},
      {"not json",
       0,
       R"({"action":"", "statusCode": 1, "errorMessage": "", "connectionStatus":0 })",
       {}},
      {R"(["resetRouting"])",
       0,
       R"({"action":"", "statusCode": 1, "errorMessage": "", "connectionStatus":0 })",
       {}},
      {R"({"action":["resetRouting"]})",
       0,
       R"({"action":"", "statusCode": 1, "errorMessage": "", "connectionStatus":0 })",
       {}},
      // An over-long member refuses the request: nothing runs, nothing is cut.
      {R"({"action":"configureRouting","parameters":{"proxyIp":")" + overLong + R"("}})",
       0,
       R"({"action":"configureRouting", "statusCode": 1, "errorMessage": "", "connectionStatus":0 })",
       {}},
      {R"({"action":")" + overLong + R"("})",
       0,
       R"({"action":"", "statusCode": 1, "errorMessage": "", "connectionStatus":0 })",
       {}},
      // An escaped NUL refuses the request: nothing runs on the text before it.
      {R"({"action":"resetRouting\u0000 x"})",
       0,
       R"({"action":"", "statusCode": 1, "errorMessage": "", "connectionStatus":0 })",
       {}},
      {R"({"action":"configureRouting","parameters":{"proxyIp":"127.0.0.1\u0000 evil"}})",
       0,
       R"({"action":"configureRouting", "statusCode": 1, "errorMessage": "", "connectionStatus":0 })",
       {}},
      // The echoed action is a JSON string whatever the client sent.
      {R"({"action":"say \"hi\"\\ \n\t\u0001\u001f é"})",
       0,
       R"({"action":"say \"hi\"\\ \n\t\u0001\u001f é", "statusCode": 1, "errorMessage": "", )"
       R"("connectionStatus":0 })",
       {}},
  });
  for (std::size_t i = 0; i < cases.size(); ++i) {
    SCOPED_TRACE(i);
    const Case& c = cases[i];
    // A new port, state and channel for each case: a configuration left standing by one case would
    // change whether the next failure starts the monitor.
    FakeRoutingPort routing;
    // Both results get the same value, as a case performs at most one of the two actions.
    routing.configureResult = c.routingResult;
    routing.resetResult = c.routingResult;
    RoutingState state{};
    CommandChannel channel{state, routing};
    const Answer answer = HandleWith(channel, c.request.data(), c.request.size());
    // A result of 1 means that there is an answer, not that the action worked; success or failure
    // is told by statusCode in the reply, which turns any routing error, such as 1764 or -1, into
    // 1.
    EXPECT_EQ(answer.result, 1);
    EXPECT_EQ(answer.reply, c.reply);
    EXPECT_EQ(routing.Calls(), c.calls);
  }
}

TEST_F(HandleRequestTest, IllFormedUtf8InTheActionIsEchoedAsOneReplacementPerSequence) {
  struct Case {
    std::string action;
    std::string echoed;
  };
  // A cut-off but valid start such as e2 82 counts as one sequence. In ed a0 80 the second byte
  // may not follow the first, so each of the three bytes is replaced by itself. The expected text
  // is the six-character JSON escape, not the character it names. The literal after \xff is split
  // because the b would otherwise be read as another hex digit.
  const auto cases = std::to_array<Case>({
      {"\x9a", "\\ufffd"},  // a lone continuation byte
      {"a\xff"
       "b",
       "a\\ufffd"
       "b"},                    // a byte that never occurs
      {"\xe2\x82", "\\ufffd"},  // a three-byte sequence cut short
      {"\xe2\x82"
       "x",
       "\\ufffd"
       "x"},                                                     // ... and followed by ASCII
      {"\xc0\xaf", "\\ufffd\\ufffd"},                            // an overlong form
      {"\xed\xa0\x80", "\\ufffd\\ufffd\\ufffd"},                 // a surrogate
      {"\xf4\x90\x80\x80", "\\ufffd\\ufffd\\ufffd\\ufffd"},      // past U+10FFFF
      {"\xf0\x9f\x98\x80\xc3\xa9", "\xf0\x9f\x98\x80\xc3\xa9"},  // well-formed, kept
  });
  for (std::size_t i = 0; i < cases.size(); ++i) {
    SCOPED_TRACE(i);
    const Answer answer = Handle(R"({"action":")" + cases[i].action + R"("})");
    EXPECT_EQ(answer.reply,
              R"({"action":")" + cases[i].echoed +
                  R"(", "statusCode": 1, "errorMessage": "", "connectionStatus":0 })");
  }
}

TEST_F(HandleRequestTest, WakeUpMessageIsARequestThatIsNotJson) {
  // The 36 characters of the identifier are followed by zero bytes up to 260, and the whole array
  // is sent, so the zeros belong to the request and must not upset the reading.
  std::array<char, 260> message{};
  const std::string guid = "0f8fad5b-d9cb-469f-a165-70867728950e";
  std::copy(guid.begin(), guid.end(), message.begin());
  const Answer answer = Handle(message.data(), message.size());
  EXPECT_EQ(answer.result, 1);
  EXPECT_EQ(answer.reply,
            R"({"action":"", "statusCode": 1, "errorMessage": "", "connectionStatus":0 })");
  EXPECT_EQ(routing_.Calls(), Calls{});
}

TEST_F(HandleRequestTest, ResetWithNothingConfiguredEndsTheConnectionUnanswered) {
  routing_.resetFindsNothing = true;
  // With nothing to reset, the wish to close becomes a result of 0, and closeConnection is cleared
  // again so that it cannot end a later connection.
  EXPECT_EQ(Handle(R"({"action":"resetRouting"})").result, 0);
  EXPECT_EQ(state_.closeConnection, 0);
  EXPECT_EQ(routing_.Calls(), (Calls{"stopMonitor", "reset"}));
}

TEST_F(HandleRequestTest, DisconnectCallResets) {
  routing_.resetFindsNothing = true;
  // A null request is the call made when a connection ends. It returns 1 even though the reset
  // finds nothing, unlike the same reset sent as a request.
  EXPECT_EQ(HandleRequest(nullptr, 0, nullptr, nullptr, &channel_, kFirst), 1);
  EXPECT_EQ(state_.closeConnection, 0);
  EXPECT_EQ(routing_.Calls(), (Calls{"stopMonitor", "reset"}));
}

// The monitor follows the network for as long as the configuration stands:
// no request but the reset stops it.
TEST_F(HandleRequestTest, MonitorRunsFromTheConfigurationUntilTheReset) {
  const std::string configure = ConfigureRequest("true");
  Handle(configure);
  Handle(R"({"action":"bogus"})");
  Handle("not json");
  // This configuration fails while an earlier one stands, and the monitor is still started again;
  // a failure with nothing configured starts none.
  routing_.configureResult = 87;
  Handle(configure);
  EXPECT_EQ(routing_.Calls(),
            (Calls{kConfigureCalls[0], "startMonitor", kConfigureCalls[0], "startMonitor"}));
  Handle(R"({"action":"resetRouting"})");
  const Calls calls = routing_.Calls();
  // The first four calls are the two configurations with their monitor starts, so the reset's
  // calls begin at index 4.
  EXPECT_EQ(Calls(calls.begin() + 4, calls.end()), (Calls{"stopMonitor", "reset"}));
}

TEST_F(HandleRequestTest, OnlyTheConnectionThatMadeTheConfigurationResetsAtItsEnd) {
  constexpr ConnectionId kSecond = 2;
  constexpr ConnectionId kThird = 3;
  // One message from one connection; configureResult matters only when the step configures.
  struct Step {
    ConnectionId connection;
    const char* request;  // null for the disconnect call
    std::int32_t configureResult = 0;
  };
  const std::string configure = ConfigureRequest("true");
  // Points into the string above, which must therefore live as long as the steps that use it.
  const char* kConfigure = configure.c_str();
  const char* kReset = R"({"action":"resetRouting"})";
  const Calls kResets = {"stopMonitor", "reset"};
  struct Case {
    std::vector<Step> steps;
    Calls lastStepCalls;
  };
  // Only the calls of the last step are compared. In the third case the second connection has
  // taken the configuration over, so the end of the first makes no calls; in the fourth the second
  // connection ends as well, and that resets.
  const auto cases = std::to_array<Case>({
      {{{kFirst, kConfigure}, {kSecond, nullptr}}, {}},
      {{{kFirst, kConfigure}, {kSecond, kReset}}, kResets},
      {{{kFirst, kConfigure}, {kSecond, kConfigure}, {kFirst, nullptr}}, {}},
      {{{kFirst, kConfigure}, {kSecond, kConfigure}, {kFirst, nullptr}, {kSecond, nullptr}},
       kResets},
      // A configuration refused before it changed anything takes nothing over.
      {{{kFirst, kConfigure}, {kSecond, kConfigure, -1}, {kSecond, nullptr}}, {}},
      {{{kFirst, kConfigure}, {kSecond, kConfigure, -1}, {kFirst, nullptr}}, kResets},
      // A reset ends the ownership with the configuration.
      {{{kFirst, kConfigure}, {kSecond, kReset}, {kThird, kConfigure}, {kFirst, nullptr}}, {}},
      // With nothing configured any end resets, as it always did.
      {{{kSecond, nullptr}}, kResets},
  });
  for (std::size_t i = 0; i < cases.size(); ++i) {
    SCOPED_TRACE(i);
    RoutingState state{};
    FakeRoutingPort routing;
    CommandChannel channel{state, routing};
    std::size_t callsBefore = 0;
    for (const Step& step : cases[i].steps) {
      // Taken anew before every step, so after the loop it marks where the last step's calls
      // begin.
      callsBefore = routing.Calls().size();
      routing.configureResult = step.configureResult;
      if (step.request == nullptr) {
        // The disconnect call returns 1 whether or not it led to a reset, so ownership shows only
        // in the recorded calls.
        EXPECT_EQ(HandleRequest(nullptr, 0, nullptr, nullptr, &channel, step.connection), 1);
      } else {
        HandleWith(channel, step.request, std::strlen(step.request), step.connection);
      }
    }
    const Calls calls = routing.Calls();
    EXPECT_EQ(Calls(calls.begin() + static_cast<std::ptrdiff_t>(callsBefore), calls.end()),
              cases[i].lastStepCalls);
  }
}

TEST_F(HandleRequestTest, EscapedActionThatDoesNotFitIsCutOnACharacterBoundary) {
  std::string controls;
  // Each control character is echoed as a six-byte escape, so 73 of them take 438 of the 439 bytes
  // and leave a single byte free.
  for (int i = 0; i < 73; ++i) controls += "\\u0001";
  constexpr std::string_view kPrefix = R"({"action":")";
  constexpr std::string_view kSuffix =
      R"(", "statusCode": 1, "errorMessage": "", "connectionStatus":0 })";
  struct Case {
    std::string action;
    std::string echoed;
  };
  // In both cases the one free byte stays unused: half an escape would break the JSON and half of
  // é the UTF-8. The reply is then 11 + 438 + 62 = 511 bytes long.
  const auto cases = std::to_array<Case>({
      // 74 escapes would take 444 of the 439 bytes left beside the fixed text.
      {controls + "\\u0001", controls},
      // The cut falls inside the two bytes of é: the whole character goes.
      {controls + "é", controls},
  });
  for (std::size_t i = 0; i < cases.size(); ++i) {
    SCOPED_TRACE(i);
    const Answer answer = Handle(R"({"action":")" + cases[i].action + R"("})");
    EXPECT_EQ(answer.reply, std::string(kPrefix) + cases[i].echoed + std::string(kSuffix));
    EXPECT_LE(answer.reply.size(), kPipeMessageCapacity);
    json_settings settings{};
    // Parsing the reply proves that the cut left complete JSON, with the closing text intact after
    // the shortened action.
    json_value* parsed =
        json_parse_ex(&settings, answer.reply.data(), answer.reply.size(), nullptr);
    ASSERT_NE(parsed, nullptr);
    EXPECT_EQ(parsed->type, json_object);
    // The parsed tree belongs to the caller; the assertion above returns early only when there is
    // none to free.
    json_value_free(parsed);
  }
}

// A fake whose configuration notices when another one runs at the same time.
class OverlapDetectingRouting final : public RoutingPort {
 public:
  // Atomic because either client thread may set it; it is never cleared, so one overlap anywhere
  // in the run is enough to fail the test.
  std::atomic<bool> overlapped{false};

  std::int32_t ConfigureRouting(RoutingState&, const char*, const char*, const char*) override {
    // fetch_add returns the count before this call, so anything but 0 means another configuration
    // is still inside.
    if (inFlight_.fetch_add(1) != 0) overlapped = true;
    // Keeps the call open for a millisecond, long enough for the other thread to run into it if
    // nothing held it back.
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
    inFlight_.fetch_sub(1);
    return 0;
  }
  std::int32_t ResetRouting(RoutingState&) override { return 0; }
  void StartAddressMonitor(RoutingState&) override {}
  void StopAddressMonitor(RoutingState&) override {}

 private:
  std::atomic<int> inFlight_{0};
};

// Two threads send 20 configurations each through the same channel, so the serialising has to come
// from the handling of requests, as the fake port takes no lock.
TEST(DispatchLockTest, ActionsOfDifferentConnectionsDoNotInterleave) {
  RoutingState state{};
  OverlapDetectingRouting routing;
  CommandChannel channel{state, routing};
  const std::string request = ConfigureRequest("true");
  auto client = [&] {
    for (int i = 0; i < 20; ++i) HandleWith(channel, request.data(), request.size());
  };
  std::thread first(client);
  std::thread second(client);
  // Both threads must have ended before the flag is read, and before the channel and request they
  // use by reference go out of scope.
  first.join();
  second.join();
  EXPECT_FALSE(routing.overlapped);
}

}  // namespace
}  // namespace trelvis::testing
