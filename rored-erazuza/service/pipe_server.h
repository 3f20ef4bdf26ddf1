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
  std::atomic<std::int32_t> stopRequested{0};
  // Set as RunPipeServer returns.
  std::atomic<bool> acceptLoopEnded{false};
};

// One connection, owned and freed by its client thread.
struct PipeClient {
  std::unique_ptr<PipeConnection> connection;
  RequestHandler handler = nullptr;
  void* context = nullptr;
};

// Runs until stopRequested is found set after a connection, or returns at
// once when there is no handler or a pipe instance cannot be created.
void RunPipeServer(PipeServer& server);

// Serves one connection until the client leaves, the handler ends it or a
// reply cannot be written.
std::uint32_t PipeClientThread(std::unique_ptr<PipeClient> client);

}  // namespace trelvis
