#include "service/pipe_server.h"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <exception>
#include <string_view>
#include <system_error>

#include "common/debug_output.h"
#include "common/log_text.h"

namespace trelvis {
namespace {

// One byte more than a message, so that a full-size message stays terminated.
using RequestBuffer = std::array<char, kPipeMessageCapacity + 1>;
using ReplyBuffer = std::array<char, kPipeMessageCapacity>;

void LogReadFailure(const PipeReadResult& read) {
  if (read.clientClosed) {
    WriteDebugLine("client disconnected.\n");
  } else {
    WriteDebugLine(fmt::format("ReadFile failed with error {}\n", read.error));
  }
}

bool Stopping(const PipeClient& client) {
  return client.stopRequested && client.stopRequested->load() != 0;
}

bool MayStayIdle(const PipeClient& client) {
  return client.mayStayIdle != nullptr && client.mayStayIdle(client.context, client.id);
}

enum class ConnectionEnd { kByService, kByClient };

ConnectionEnd ServeRequests(PipeClient& client) {
  RequestBuffer request{};
  ReplyBuffer reply{};
  for (;;) {
    const PipeReadResult read = client.connection->ReadMessage(
        std::span(request.data(), kPipeMessageCapacity), client.idleBound);
    // Asked again at every bound: the ownership may have gone to another connection.
    if (read.timedOut && MayStayIdle(client)) continue;
    if (read.timedOut) {
      WriteDebugLine(fmt::format("closing connection {}: no request within {} ms\n", client.id,
                                 client.idleBound.count()));
      return ConnectionEnd::kByService;
    }
    if (read.bytes == 0 && Stopping(client)) {
      WriteDebugLine(fmt::format("connection {} ended by the stop\n", client.id));
      return ConnectionEnd::kByService;
    }
    if (read.bytes == 0) {
      LogReadFailure(read);
      return ConnectionEnd::kByClient;
    }
    // Control characters escaped, so that no request can write a line of its own.
    WriteDebugLine(EscapeControlCharacters(request.data()));

    std::uint64_t replyLength = reply.size();
    if (client.handler(request.data(), static_cast<std::uint32_t>(read.bytes), reply.data(),
                       &replyLength, client.context, client.id) == 0) {
      return ConnectionEnd::kByService;
    }
    const std::size_t length = std::min<std::uint64_t>(replyLength, reply.size());
    if (const auto failure =
            client.connection->WriteMessage(std::span(reply.data(), length), client.idleBound)) {
      WriteDebugLine(fmt::format("WriteFile failed for \"{}\"\n", *failure));
      // A client gone before its reply must not leave routing configured.
      return ConnectionEnd::kByClient;
    }
    request.fill(0);
    reply.fill(0);
  }
}

void ServeConnection(PipeClient& client) {
  if (ServeRequests(client) == ConnectionEnd::kByClient && !Stopping(client)) {
    client.handler(nullptr, 0, nullptr, nullptr, client.context, client.id);
  }
}

void StartClientThread(ClientThreads& threads, std::unique_ptr<PipeClient> client) {
  try {
    std::shared_ptr<PipeConnection> connection = client->connection;
    threads.Start(std::move(connection),
                  [client = std::move(client)]() mutable { PipeClientThread(std::move(client)); });
  } catch (const std::system_error& error) {
    // The record and its instance went with the thread's arguments.
    WriteDebugLine(fmt::format("CreateThread failed, GLE={}.\n", error.code().value()));
  }
}

}  // namespace

std::uint32_t PipeClientThread(std::unique_ptr<PipeClient> client) {
  if (!client || !client->handler || !client->connection) return 0;
  try {
    ServeConnection(*client);
  } catch (const std::exception& error) {
    WriteDebugLine(fmt::format("pipe client failed: {}\n", error.what()));
  }
  client->connection->Disconnect();
  return 0;
}

void RunPipeServer(PipeServer& server) {
  const auto listener =
      server.handler && server.makeListener ? server.makeListener(server.pipeName) : nullptr;
  while (listener) {
    if (const std::int32_t error = listener->CreateInstance(); error != 0) {
      WriteDebugLine(fmt::format("CreateNamedPipe failed with error {}\n", error));
      server.instanceError = error;
      break;
    }
    // The stopper sets the flag before its wake-up connection; a wake-up that
    // came before this instance existed found nothing to connect to.
    if (server.stopRequested->load() != 0) break;
    if (auto connection = listener->WaitForClient()) {
      StartClientThread(
          *server.clientThreads,
          std::make_unique<PipeClient>(PipeClient{
              std::move(connection), server.handler, server.context, ++server.lastConnection,
              server.mayStayIdle, server.idleBound, server.stopRequested}));
    }
    server.clientThreads->JoinEnded();
    if (server.stopRequested->load() != 0) break;
  }
  server.acceptLoopEnded = true;
}

bool EndClientConnections(PipeServer& server, std::chrono::milliseconds bound) {
  const std::size_t running = server.clientThreads->EndAll(bound);
  if (running == 0) return true;
  WriteDebugLine(
      fmt::format("{} client threads did not end within {} ms\n", running, bound.count()));
  return false;
}

}  // namespace trelvis
