// Real pipe servers and clients for the connection tests.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "service/pipe_client.h"
#include "service/pipe_server.h"

namespace trelvis::testing {

inline constexpr auto kPatience = std::chrono::seconds(5);

// A pipe name of the test's own: on Windows a unique name, on POSIX the
// service's name in a temporary runtime directory.
class TestPipeEndpoint {
 public:
  TestPipeEndpoint();
  ~TestPipeEndpoint();
  TestPipeEndpoint(const TestPipeEndpoint&) = delete;
  TestPipeEndpoint& operator=(const TestPipeEndpoint&) = delete;

  const std::string& name() const { return name_; }

 private:
  std::string name_;
  std::string directory_;
};

// Whether the system refuses a first pipe instance for a name that another
// server already owns (Wine does not).
bool FirstInstanceIsEnforced();

// Whether debugger-output lines reach standard error (the POSIX stand-in);
// on Windows they go to the debugger and cannot be read back.
bool DebugLinesReachStderr();

// What a RecordingHandler was called with; disconnect for the disconnect call.
struct HandlerCall {
  bool disconnect = false;
  std::string text;
  std::uint32_t length = 0;
  ConnectionId connection = kNoConnection;
};

// Records every call and answers "re:<text>", or hands the request on to an
// inner handler. "close" is answered by ending the connection, and so is the
// 260-byte wake-up message: its connection then makes no further call, so the
// handler can go once that call is seen.
class RecordingHandler {
 public:
  RecordingHandler() = default;
  RecordingHandler(RequestHandler inner, void* innerContext)
      : inner_(inner), innerContext_(innerContext) {}

  static std::int32_t Handle(const char* request, std::uint32_t length, char* reply,
                             std::uint64_t* replyLength, void* context, ConnectionId connection);

  // The calls so far, once there are at least count of them (or kPatience passed).
  std::vector<HandlerCall> WaitForCalls(std::size_t count);
  // Waits for the wake-up message; false when it did not come.
  bool WaitForWakeUp();

 private:
  RequestHandler inner_ = nullptr;
  void* innerContext_ = nullptr;
  std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<HandlerCall> calls_;
};

// Stands between an accept loop and the system's listener and counts the
// loop's waits for a client. A wake-up sent once the loop waits is sure to be
// served; one sent while it is between waits may be dropped.
class ListenerWatch {
 public:
  PipeListenerFactory Factory();
  // Whether the loop has begun its count-th wait within kPatience.
  bool WaitForClientWaits(std::size_t count);

 private:
  void CountWait();

  std::mutex mutex_;
  std::condition_variable changed_;
  std::size_t waits_ = 0;
};

// How a RunningPipeServer treats idle connections.
struct IdleRule {
  std::chrono::milliseconds bound = kIdleConnectionBound;
  IdleConnectionCheck mayStayIdle = nullptr;  // called with the handler as context
};

// RunPipeServer on a thread of its own, stopped as ServiceMain stops it.
class RunningPipeServer {
 public:
  RunningPipeServer(const std::string& pipeName, RecordingHandler& handler, IdleRule idle = {});
  ~RunningPipeServer();
  RunningPipeServer(const RunningPipeServer&) = delete;
  RunningPipeServer& operator=(const RunningPipeServer&) = delete;

  // Whether the accept loop returned within kPatience.
  bool WaitUntilEnded();
  // Ends the connections and waits up to the bound for their threads;
  // whether none was still running then.
  bool EndConnections(std::chrono::milliseconds bound);
  // Stops the accept loop, then ends the connections; whether their
  // threads all ended within kPatience.
  bool Stop();

 private:
  PipeServer server_;
  std::thread thread_;
  bool stopped_ = false;
};

// Connects once the server listens; null (and a test failure) after kPatience.
std::unique_ptr<PipeClientConnection> ConnectWhenReady(std::string_view pipeName);

// Sends one message and reads one reply.
PipeReply Exchange(PipeClientConnection& client, std::string_view message);

}  // namespace trelvis::testing
