#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <future>
#include <optional>
#include <set>
#include <string>
#include <thread>

#include "fake_routing_port.h"
#include "pipe_test_support.h"
#include "service/command_dispatch.h"
#include "service/command_handler.h"
#include "service/wake_up.h"

namespace trelvis::testing {
namespace {

using Status = PipeReply::Status;

// Fixture members outlive the server, which is a local of the test body: its destructor joins the
// accept loop while the handler still exists.
class PipeServerTest : public ::testing::Test {
 protected:
  TestPipeEndpoint endpoint_;
  RecordingHandler handler_;
};

TEST_F(PipeServerTest, AnswersRequestsOnOneConnectionInOrderThenMakesTheDisconnectCall) {
  RunningPipeServer server(endpoint_.name(), handler_);
  auto client = ConnectWhenReady(endpoint_.name());
  ASSERT_NE(client, nullptr);
  for (const std::string request : {"first", "second", "third"}) {
    const PipeReply reply = Exchange(*client, request);
    EXPECT_EQ(reply.status, Status::kReply) << reply.message;
    EXPECT_EQ(reply.message, "re:" + request);
  }
  client.reset();

  // Three requests and the disconnect call, which comes with a null request and length 0.
  const auto calls = handler_.WaitForCalls(4);
  ASSERT_EQ(calls.size(), 4u);
  EXPECT_EQ(calls[0].text, "first");
  EXPECT_EQ(calls[2].text, "third");
  EXPECT_TRUE(calls[3].disconnect);
  EXPECT_EQ(calls[3].length, 0u);
}

TEST_F(PipeServerTest, MessageSizeLimit) {
  struct Case {
    std::size_t size;
    bool handled;
  };
  const auto cases = std::to_array<Case>({
      {512, true},   // a full message with no zero byte: a 512-byte text
      {513, false},  // one byte over: the read fails, nothing is written back
      {2000, false},
  });
  RunningPipeServer server(endpoint_.name(), handler_);
  std::size_t expectedCalls = 0;
  for (std::size_t i = 0; i < cases.size(); ++i) {
    SCOPED_TRACE(i);
    const Case& c = cases[i];
    auto client = ConnectWhenReady(endpoint_.name());
    ASSERT_NE(client, nullptr);
    const std::string message(c.size, 'x');
    const PipeReply reply = Exchange(*client, message);
    client.reset();
    // A handled message makes two calls, the request and the disconnect; a refused one makes just
    // the disconnect. The running totals for the three rows are 2, 3 and 4.
    expectedCalls += c.handled ? 2 : 1;
    const auto calls = handler_.WaitForCalls(expectedCalls);
    ASSERT_EQ(calls.size(), expectedCalls);
    EXPECT_TRUE(calls.back().disconnect);
    if (c.handled) {
      EXPECT_EQ(reply.status, Status::kReply);
      // The answer to 512 bytes would be 515 with its prefix; the reply buffer holds 512, so the
      // last three are cut off.
      EXPECT_EQ(reply.message, ("re:" + message).substr(0, 512));
      // The disconnect call is last, so the request is the one before it.
      EXPECT_EQ(calls[expectedCalls - 2].length, c.size);
      EXPECT_EQ(calls[expectedCalls - 2].text, message);
    } else {
      // Closed by the server; on Windows the client's write of the rest may fail first.
      EXPECT_NE(reply.status, Status::kReply) << reply.message;
    }
  }
}

TEST_F(PipeServerTest, RequestTextEndsAtTheFirstZeroByte) {
  RunningPipeServer server(endpoint_.name(), handler_);
  auto client = ConnectWhenReady(endpoint_.name());
  ASSERT_NE(client, nullptr);
  // The explicit size keeps the bytes after the zero. The handler then sees the text end at 3
  // characters while length still reports the 7 bytes received.
  const std::string message("abc\0def", 7);
  EXPECT_EQ(Exchange(*client, message).message, "re:abc");
  client.reset();
  const auto calls = handler_.WaitForCalls(2);
  ASSERT_EQ(calls.size(), 2u);
  EXPECT_EQ(calls[0].text, "abc");
  EXPECT_EQ(calls[0].length, 7u);
}

// The handler returns 0 for "close", which ends the connection without a reply. Such a connection
// makes no further call, so the second recorded call has to be the next client's request.
TEST_F(PipeServerTest, HandlerEndingTheConnectionSendsNoReplyAndMakesNoDisconnectCall) {
  RunningPipeServer server(endpoint_.name(), handler_);
  auto client = ConnectWhenReady(endpoint_.name());
  ASSERT_NE(client, nullptr);
  EXPECT_EQ(Exchange(*client, "close").status, Status::kClosedByServer);
  client.reset();

  // A later connection's calls come after: none is left from the closed one.
  auto next = ConnectWhenReady(endpoint_.name());
  ASSERT_NE(next, nullptr);
  EXPECT_EQ(Exchange(*next, "next").message, "re:next");
  const auto calls = handler_.WaitForCalls(2);
  ASSERT_EQ(calls.size(), 2u);
  EXPECT_EQ(calls[0].text, "close");
  EXPECT_EQ(calls[1].text, "next");
  next.reset();
  // The third call is the disconnect of the second client.
  handler_.WaitForCalls(3);
}

// Answers only once the test has closed the client, so that the reply cannot
// be written.
struct AnswerAfterTheClientIsGone {
  // Must stay above gone, whose initializer takes the future from it; members are initialized in
  // declaration order.
  std::promise<void> clientGone;
  std::shared_future<void> gone = clientGone.get_future().share();

  static std::int32_t Handle(const char* request, std::uint32_t /*length*/, char* reply,
                             std::uint64_t* replyLength, void* context,
                             ConnectionId /*connection*/) {
    if (request == nullptr) return 1;
    static_cast<AnswerAfterTheClientIsGone*>(context)->gone.wait();
    reply[0] = 'x';
    *replyLength = 1;
    return 1;
  }
};

// A reply that cannot be written ends the connection like a client that leaves: the disconnect
// call is still made, so a configuration whose client never saw the answer can be undone.
TEST_F(PipeServerTest, FailedReplyWriteMakesTheDisconnectCall) {
  AnswerAfterTheClientIsGone late;
  // late is declared first because the handler keeps a pointer to it.
  RecordingHandler handler(&AnswerAfterTheClientIsGone::Handle, &late);
  RunningPipeServer server(endpoint_.name(), handler);
  auto client = ConnectWhenReady(endpoint_.name());
  ASSERT_NE(client, nullptr);
  ASSERT_EQ(client->WriteMessage("configure"), std::nullopt);
  client.reset();
  // Only after the reset above, so that the reply is written to a connection already closed.
  late.clientGone.set_value();

  const auto calls = handler.WaitForCalls(2);
  ASSERT_EQ(calls.size(), 2u);
  EXPECT_EQ(calls[0].text, "configure");
  EXPECT_TRUE(calls[1].disconnect);
}

TEST_F(PipeServerTest, ServesTwoClientsAtOnce) {
  RunningPipeServer server(endpoint_.name(), handler_);
  auto quiet = ConnectWhenReady(endpoint_.name());
  auto talker = ConnectWhenReady(endpoint_.name());
  ASSERT_NE(quiet, nullptr);
  ASSERT_NE(talker, nullptr);
  // The first client's thread is blocked reading; the second is served anyway.
  EXPECT_EQ(Exchange(*talker, "from the second").message, "re:from the second");
  EXPECT_EQ(Exchange(*quiet, "from the first").message, "re:from the first");
  quiet.reset();
  talker.reset();
  const auto calls = handler_.WaitForCalls(4);
  ASSERT_EQ(calls.size(), 4u);
  // Each connection's calls, its disconnect call included, name it alone.
  EXPECT_NE(calls[0].connection, kNoConnection);
  EXPECT_NE(calls[1].connection, kNoConnection);
  EXPECT_NE(calls[0].connection, calls[1].connection);
  EXPECT_TRUE(calls[2].disconnect && calls[3].disconnect);
  EXPECT_EQ(std::multiset({calls[2].connection, calls[3].connection}),
            std::multiset({calls[0].connection, calls[1].connection}));
}

constexpr auto kShortIdleBound = std::chrono::milliseconds(200);

// The connection that may stay idle, as the command protocol's owner would.
std::atomic<ConnectionId> keptIdle{kNoConnection};
bool KeptIdle(void* /*context*/, ConnectionId connection) { return keptIdle == connection; }

TEST_F(PipeServerTest, ConnectionWithoutARequestWithinTheBoundIsClosedUnlessItMayStayIdle) {
  keptIdle = kNoConnection;
  RunningPipeServer server(endpoint_.name(), handler_, {kShortIdleBound, &KeptIdle});
  auto silent = ConnectWhenReady(endpoint_.name());
  auto talked = ConnectWhenReady(endpoint_.name());
  auto owner = ConnectWhenReady(endpoint_.name());
  ASSERT_TRUE(silent && talked && owner);
  ASSERT_EQ(Exchange(*talked, "once").message, "re:once");
  ASSERT_EQ(Exchange(*owner, "configure").message, "re:configure");
  keptIdle = handler_.WaitForCalls(2).back().connection;

  // A request once is no licence to stay: the bound counts from the last reply.
  EXPECT_EQ(silent->ReadMessage().status, Status::kClosedByServer);
  EXPECT_EQ(talked->ReadMessage().status, Status::kClosedByServer);
  std::this_thread::sleep_for(3 * kShortIdleBound);
  EXPECT_EQ(Exchange(*owner, "still here").message, "re:still here");

  // The ownership went elsewhere: the next bound closes it.
  keptIdle = kNoConnection;
  EXPECT_EQ(owner->ReadMessage().status, Status::kClosedByServer);
  // A connection the service closed makes no disconnect call.
  const auto calls = handler_.WaitForCalls(3);
  EXPECT_EQ(calls.size(), 3u);
  EXPECT_TRUE(std::none_of(calls.begin(), calls.end(),
                           [](const HandlerCall& call) { return call.disconnect; }));
}

// The client writes a request and reads nothing until the service has ended
// the connection: its thread must not wait for the read, and the reply must
// not be lost for it.
TEST_F(PipeServerTest, ReplyTheClientReadsLateHoldsNoThreadAndIsNotLost) {
  RunningPipeServer server(endpoint_.name(), handler_);
  auto client = ConnectWhenReady(endpoint_.name());
  ASSERT_NE(client, nullptr);
  ASSERT_EQ(client->WriteMessage("late"), std::nullopt);
  ASSERT_EQ(handler_.WaitForCalls(1).size(), 1u);

  EXPECT_TRUE(server.EndConnections(kPatience));
  const PipeReply reply = client->ReadMessage();
  EXPECT_EQ(reply.status, Status::kReply);
  EXPECT_EQ(reply.message, "re:late");
  EXPECT_EQ(client->ReadMessage().status, Status::kClosedByServer);
}

TEST_F(PipeServerTest, StopEndsTheConnectionsAndWaitsForTheirThreads) {
  RunningPipeServer server(endpoint_.name(), handler_);
  auto idle = ConnectWhenReady(endpoint_.name());
  auto served = ConnectWhenReady(endpoint_.name());
  ASSERT_TRUE(idle && served);
  ASSERT_EQ(Exchange(*served, "before the stop").message, "re:before the stop");

  EXPECT_TRUE(server.Stop());
  EXPECT_EQ(idle->ReadMessage().status, Status::kClosedByServer);
  EXPECT_EQ(served->ReadMessage().status, Status::kClosedByServer);
  // Neither the stop's wake-up nor the ended connections make a disconnect call.
  const auto calls = handler_.WaitForCalls(2);
  ASSERT_EQ(calls.size(), 2u);
  EXPECT_EQ(calls[0].text, "before the stop");
  EXPECT_EQ(calls[1].length, kWakeUpMessageSize);
}

TEST_F(PipeServerTest, AcceptLoopEndsWhenAnotherServerOwnsTheName) {
  // Without that check in the system the second server would get its instance and the loop would
  // not end.
  if (!FirstInstanceIsEnforced()) GTEST_SKIP() << "Wine ignores FILE_FLAG_FIRST_PIPE_INSTANCE";
  const auto squatter = MakePipeListener(endpoint_.name());
  ASSERT_EQ(squatter->CreateInstance(), 0);

  RunningPipeServer server(endpoint_.name(), handler_);
  // No stop is requested: the loop has to end by itself when it cannot create its first instance.
  EXPECT_TRUE(server.WaitUntilEnded());
  EXPECT_TRUE(handler_.WaitForCalls(0).empty());
}

// The command protocol behind the real pipe.
class CommandPipeTest : public PipeServerTest {
 protected:
  // The order matters: channel_ refers to state_ and routing_, and commands_ passes channel_ on as
  // the context of HandleRequest.
  RoutingState state_{};
  FakeRoutingPort routing_;
  CommandChannel channel_{state_, routing_};
  RecordingHandler commands_{&HandleRequest, &channel_};
};

TEST_F(CommandPipeTest, RepliesWithTheStatusLineAndResetsAtDisconnect) {
  RunningPipeServer server(endpoint_.name(), commands_);
  auto client = ConnectWhenReady(endpoint_.name());
  ASSERT_NE(client, nullptr);
  const PipeReply reply =
      Exchange(*client, R"({"action":"configureRouting","parameters":{"proxyIp":"192.0.2.7"}})");
  EXPECT_EQ(reply.message, R"({"action":"configureRouting", "statusCode": 0, "errorMessage": "", )"
                           R"("connectionStatus":0 })");
  client.reset();
  commands_.WaitForCalls(2);
  EXPECT_EQ(routing_.Calls(), (std::vector<std::string>{
                                  "configure proxyIp=192.0.2.7 tap= gateway=",
                                  "startMonitor",
                                  "stopMonitor",
                                  "reset",
                              }));
}

TEST_F(CommandPipeTest, ResetWithNothingConfiguredClosesTheConnectionUnanswered) {
  // Set before the server starts, since its threads read the flag without a lock.
  routing_.resetFindsNothing = true;
  RunningPipeServer server(endpoint_.name(), commands_);
  auto client = ConnectWhenReady(endpoint_.name());
  ASSERT_NE(client, nullptr);
  const PipeReply reply = Exchange(*client, R"({"action":"resetRouting"})");
  EXPECT_EQ(reply.status, Status::kClosedByServer);
  EXPECT_EQ(reply.message, "");
  // The request itself ended the connection, so no disconnect call is expected after it.
  EXPECT_EQ(commands_.WaitForCalls(1).size(), 1u);
}

}  // namespace
}  // namespace trelvis::testing
