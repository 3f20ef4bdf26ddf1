// The command pipe server: an accept loop that serves every client on a
// thread of its own and hands each request message to a RequestHandler.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "service/client_threads.h"
#include "service/pipe_port.h"
#include "service/request_handler.h"

namespace trelvis {

// How long a connection may keep its thread waiting: for its next request
// (unless it may stay idle), and for the client to take a reply.
inline constexpr std::chrono::milliseconds kIdleConnectionBound = std::chrono::seconds(10);
// How long a stop waits for the client threads once it has ended their connections.
inline constexpr std::chrono::milliseconds kClientThreadBound = std::chrono::seconds(5);

using PipeListenerFactory = std::function<std::unique_ptr<PipeListener>(std::string_view)>;

struct PipeServer {
  std::string pipeName;
  RequestHandler handler = nullptr;
  void* context = nullptr;
  // Null when no connection may stay idle.
  IdleConnectionCheck mayStayIdle = nullptr;
  std::chrono::milliseconds idleBound = kIdleConnectionBound;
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
  // Shared with the client threads, which mark their end in it.
  std::shared_ptr<ClientThreads> clientThreads = std::make_shared<ClientThreads>();
};

// One connection, owned and freed by its client thread; a stop may shut the
// connection down from its own thread.
struct PipeClient {
  std::shared_ptr<PipeConnection> connection;
  RequestHandler handler = nullptr;
  void* context = nullptr;
  ConnectionId id = kNoConnection;
  IdleConnectionCheck mayStayIdle = nullptr;
  std::chrono::milliseconds idleBound = kIdleConnectionBound;
  // A connection that ends once the service stops makes no disconnect call:
  // a stop leaves routing in place, and the stopper's own wake-up connection
  // is gone before its reply.
  std::shared_ptr<const std::atomic<std::int32_t>> stopRequested;
};

// Runs until stopRequested is found set after a connection, or returns at
// once when there is no handler or a pipe instance cannot be created.
void RunPipeServer(PipeServer& server);

// Serves one connection until the client leaves, the handler ends it, a
// reply cannot be written or the connection stays idle past the bound; only
// a client that left or failed to take its reply makes the disconnect call.
std::uint32_t PipeClientThread(std::unique_ptr<PipeClient> client);

// For the stop, once the accept loop has ended: shuts the connections down
// and waits up to bound for their threads; false when some still ran then.
bool EndClientConnections(PipeServer& server, std::chrono::milliseconds bound);

}  // namespace trelvis
