/*
 * Runs a real pipe server on a thread of the test process and records what reaches its handler.
 * RunningPipeServer starts the accept loop, which calls RecordingHandler::Handle for requests and
 * disconnects, while a ListenerWatch can wrap the listener and count its waits. Tests block on
 * condition variables until the expected count is there, bounded by kPatience. The handler and the
 * watch are used by pointer from the server's threads, so they must outlive those threads.
 */
#include "pipe_test_support.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <utility>

#include "service/wake_up.h"

namespace trelvis::testing {
namespace {

// A wake-up as ServiceMain sends it, on a connection that is then read until
// the server closes it. The loop may already be past its last wait for a
// client, in which case the connection is dropped unserved with the
// listener. Either way, no handler call can come from it afterwards.
void WakeUpAndWaitForTheClose(const std::string& pipeName) {
  const PipeOpenResult open = ConnectToPipe(pipeName, 1000, ExpectedServer::kThisProcess);
  if (!open.connection) return;  // the loop has ended and closed the name
  const std::string message(kWakeUpMessageSize, '\0');
  // A value here is the write's failure: the connection was dropped, so there is no close left to
  // read.
  if (open.connection->WriteMessage(message)) return;
  EXPECT_EQ(open.connection->ReadMessage().status, PipeReply::Status::kClosedByServer);
}

class WatchedListener final : public PipeListener {
 public:
  WatchedListener(std::unique_ptr<PipeListener> inner, std::function<void()> onWait)
      : inner_(std::move(inner)), onWait_(std::move(onWait)) {}

  std::int32_t CreateInstance() override { return inner_->CreateInstance(); }

  std::unique_ptr<PipeConnection> WaitForClient() override {
    // Counted before the inner wait, so a count of 2 means that the second wait is beginning, not
    // that two clients came.
    onWait_();
    return inner_->WaitForClient();
  }

 private:
  std::unique_ptr<PipeListener> inner_;
  std::function<void()> onWait_;
};

}  // namespace

std::int32_t RecordingHandler::Handle(const char* request, std::uint32_t length, char* reply,
                                      std::uint64_t* replyLength, void* context,
                                      ConnectionId connection) {
  auto& self = *static_cast<RecordingHandler*>(context);
  // The text ends at the first zero byte while length keeps the size as passed, so the all-zero
  // wake-up message is recorded with an empty text.
  HandlerCall call{.disconnect = request == nullptr,
                   .text = request != nullptr ? request : "",
                   .length = length,
                   .connection = connection};
  std::int32_t result = 1;
  if (self.inner_ != nullptr) {
    result = self.inner_(request, length, reply, replyLength, self.innerContext_, connection);
  } else if (request != nullptr) {
    // replyLength brings the buffer's capacity in and takes the written size out: with a capacity
    // of 4, "re:ping" becomes "re:p".
    const std::string answer = "re:" + call.text;
    *replyLength = std::min<std::uint64_t>(answer.size(), *replyLength);
    std::memcpy(reply, answer.data(), static_cast<std::size_t>(*replyLength));
  }
  // This overrides an inner handler's result too.
  if (call.text == "close" || length == kWakeUpMessageSize) result = 0;

  // Locked only now, so an inner handler that takes long does not hold up other connections or the
  // waiting test.
  const std::lock_guard lock(self.mutex_);
  self.calls_.push_back(std::move(call));
  self.changed_.notify_all();
  return result;
}

std::vector<HandlerCall> RecordingHandler::WaitForCalls(std::size_t count) {
  std::unique_lock lock(mutex_);
  // The outcome is ignored, so after a timeout the caller gets fewer than count calls and has to
  // check the size.
  changed_.wait_for(lock, kPatience, [&] { return calls_.size() >= count; });
  return calls_;
}

bool RecordingHandler::WaitForWakeUp() {
  std::unique_lock lock(mutex_);
  return changed_.wait_for(lock, kPatience, [&] {
    return std::any_of(calls_.begin(), calls_.end(),
                       [](const HandlerCall& call) { return call.length == kWakeUpMessageSize; });
  });
}

PipeListenerFactory ListenerWatch::Factory() {
  return [this](std::string_view pipeName) -> std::unique_ptr<PipeListener> {
    return std::make_unique<WatchedListener>(MakePipeListener(pipeName), [this] { CountWait(); });
  };
}

bool ListenerWatch::WaitForClientWaits(std::size_t count) {
  std::unique_lock lock(mutex_);
  return changed_.wait_for(lock, kPatience, [&] { return waits_ >= count; });
}

void ListenerWatch::CountWait() {
  const std::lock_guard lock(mutex_);
  ++waits_;
  changed_.notify_all();
}

RunningPipeServer::RunningPipeServer(const std::string& pipeName, RecordingHandler& handler,
                                     IdleRule idle) {
  server_.pipeName = pipeName;
  server_.handler = &RecordingHandler::Handle;
  server_.context = &handler;
  server_.idleBound = idle.bound;
  server_.mayStayIdle = idle.mayStayIdle;
  // The thread works on server_ itself through the reference, so its fields must be set before
  // this line.
  thread_ = std::thread(RunPipeServer, std::ref(server_));
}

RunningPipeServer::~RunningPipeServer() {
  // A second Stop would join a thread that is already joined, which throws.
  if (!stopped_) {
    EXPECT_TRUE(Stop());
  }
}

bool RunningPipeServer::Stop() {
  stopped_ = true;
  // The flag goes first, so that the loop finds it set when the wake-up gets it out of its wait.
  // The join comes before the connections are ended, so no new one can be accepted meanwhile.
  server_.stopRequested->store(1);
  if (!server_.acceptLoopEnded) WakeUpAndWaitForTheClose(server_.pipeName);
  thread_.join();
  return EndConnections(kPatience);
}

bool RunningPipeServer::EndConnections(std::chrono::milliseconds bound) {
  return EndClientConnections(server_, bound);
}

bool RunningPipeServer::WaitUntilEnded() {
  const auto deadline = std::chrono::steady_clock::now() + kPatience;
  while (!server_.acceptLoopEnded && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return server_.acceptLoopEnded;
}

std::unique_ptr<PipeClientConnection> ConnectWhenReady(std::string_view pipeName) {
  const auto deadline = std::chrono::steady_clock::now() + kPatience;
  PipeOpenResult open = ConnectToPipe(pipeName, 1000, ExpectedServer::kThisProcess);
  while (!open.connection && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
    open = ConnectToPipe(pipeName, 1000, ExpectedServer::kThisProcess);
  }
  EXPECT_NE(open.connection, nullptr) << open.error;
  // The explicit move is needed because a member of a local variable is not moved by itself on
  // return.
  return std::move(open.connection);
}

PipeReply Exchange(PipeClientConnection& client, std::string_view message) {
  if (const auto failure = client.WriteMessage(message)) {
    return {PipeReply::Status::kFailed, *failure};
  }
  return client.ReadMessage();
}

}  // namespace trelvis::testing
