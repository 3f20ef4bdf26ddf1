// The command pipe server: an accept loop that serves every client on a
// thread of its own and hands each request message to a RequestHandler.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "service/pipe_port.h"
#include "service/request_handler.h"

namespace trelvis {

using PipeListenerFactory = std::function<std::unique_ptr<PipeListener>(std::string_view)>;

struct PipeServer {
  std::string pipeName;
  RequestHandler handler = nullptr;
  void* context = nullptr;
  // The system's pipe; a test may watch the loop through a listener of its own.
  PipeListenerFactory makeListener = MakePipeListener;
  // Tested after each connection; the stopper then connects once itself.
  // Shared with the client threads, which may outlive the server.
  std::shared_ptr<std::atomic<std::int32_t>> stopRequested =
      std::make_shared<std::atomic<std::int32_t>>(0);
  // Set as RunPipeServer returns.
  std::atomic<bool> acceptLoopEnded{false};
  // The system's error code when a pipe instance could not be created.
  std::atomic<std::int32_t> instanceError{0};
  // Touched by the accept loop only.
  ConnectionId lastConnection = kNoConnection;
};

// One connection, owned and freed by its client thread.
struct PipeClient {
  std::unique_ptr<PipeConnection> connection;
  RequestHandler handler = nullptr;
  void* context = nullptr;
  ConnectionId id = kNoConnection;
  // A connection that ends once the service stops makes no disconnect call:
  // a stop leaves routing in place, and the stopper's own wake-up connection
  // is gone before its reply.
  std::shared_ptr<const std::atomic<std::int32_t>> stopRequested;
};

// Runs until stopRequested is found set after a connection, or returns at
// once when there is no handler or a pipe instance cannot be created.
void RunPipeServer(PipeServer& server);

// Serves one connection until the client leaves, the handler ends it or a
// reply cannot be written; every end but the handler's makes the disconnect call.
std::uint32_t PipeClientThread(std::unique_ptr<PipeClient> client);

}  // namespace trelvis
