// A client thread over a scripted connection: what it asks of the
// connection, with which bounds, and what it hands the handler.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "pipe_test_support.h"
#include "service/pipe_server.h"

namespace trelvis::testing {
namespace {

using Calls = std::vector<std::string>;

// Each read takes the next result; a result with bytes reads "ping". Once
// the script is done, the client has closed its end.
class ScriptedConnection final : public PipeConnection {
 public:
  ScriptedConnection(std::vector<PipeReadResult> reads, Calls& calls)
      : reads_(std::move(reads)), calls_(calls) {}

  PipeReadResult ReadMessage(std::span<char> buffer, std::chrono::milliseconds bound) override {
    calls_.push_back("read " + std::to_string(bound.count()));
    if (next_ == reads_.size()) return {.clientClosed = true};
    const PipeReadResult read = reads_[next_++];
    if (read.bytes > 0) std::copy_n("ping", read.bytes, buffer.begin());
    return read;
  }
  std::optional<std::string> WriteMessage(std::span<const char> message,
                                          std::chrono::milliseconds bound) override {
    calls_.push_back("write " + std::string(message.begin(), message.end()) + " " +
                     std::to_string(bound.count()));
    return std::nullopt;
  }
  void Disconnect() override { calls_.push_back("disconnect"); }
  void Shutdown() override { calls_.push_back("shutdown"); }

 private:
  std::vector<PipeReadResult> reads_;
  std::size_t next_ = 0;
  Calls& calls_;
};

// May stay idle through its first timed-out read only, as an owner whose
// configuration another connection then replaced.
int idleChecks = 0;
bool OwnerUntilReplaced(void* /*context*/, ConnectionId connection) {
  EXPECT_EQ(connection, 7u);
  return ++idleChecks == 1;
}

struct ClientThreadCase {
  const char* what;
  std::vector<PipeReadResult> reads;
  Calls connectionCalls;
  std::size_t handlerCalls;  // the last one is the disconnect call when there are any
};

TEST(PipeClientThreadTest, WaitsForRequestsAndForTheClientWithinTheIdleBound) {
  const std::vector<ClientThreadCase> cases = {
      {"served, then the client left",
       {{.bytes = 4}},
       {"read 10000", "write re:ping 10000", "read 10000", "disconnect"},
       2},
      {"idle past the bound twice, once as the owner",
       {{.timedOut = true}, {.timedOut = true}},
       {"read 10000", "read 10000", "disconnect"},
       0},
  };
  for (const ClientThreadCase& c : cases) {
    SCOPED_TRACE(c.what);
    idleChecks = 0;
    Calls calls;
    RecordingHandler handler;
    auto client = std::make_unique<PipeClient>();
    client->connection = std::make_shared<ScriptedConnection>(c.reads, calls);
    client->handler = &RecordingHandler::Handle;
    client->context = &handler;
    client->id = 7;
    client->mayStayIdle = &OwnerUntilReplaced;
    PipeClientThread(std::move(client));
    EXPECT_EQ(calls, c.connectionCalls);
    const auto handled = handler.WaitForCalls(c.handlerCalls);
    ASSERT_EQ(handled.size(), c.handlerCalls);
    if (!handled.empty()) {
      EXPECT_TRUE(handled.back().disconnect);
    }
  }
}

}  // namespace
}  // namespace trelvis::testing
