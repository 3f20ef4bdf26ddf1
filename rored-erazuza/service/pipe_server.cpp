#include "service/pipe_server.h"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <exception>
#include <string_view>
#include <system_error>
#include <thread>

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

enum class ConnectionEnd { kByHandler, kByClient };

ConnectionEnd ServeRequests(PipeClient& client) {
  RequestBuffer request{};
  ReplyBuffer reply{};
  for (;;) {
    const PipeReadResult read =
        client.connection->ReadMessage(std::span(request.data(), kPipeMessageCapacity));
    if (read.bytes == 0) {
      LogReadFailure(read);
      return ConnectionEnd::kByClient;
    }
    // Control characters escaped, so that no request can write a line of its own.
    WriteDebugLine(EscapeControlCharacters(request.data()));

    std::uint64_t replyLength = reply.size();
    if (client.handler(request.data(), static_cast<std::uint32_t>(read.bytes), reply.data(),
                       &replyLength, client.context, client.id) == 0) {
      return ConnectionEnd::kByHandler;
    }
    const std::size_t length = std::min<std::uint64_t>(replyLength, reply.size());
    if (const auto failure = client.connection->WriteMessage(std::span(reply.data(), length))) {
      WriteDebugLine(fmt::format("WriteFile failed for \"{}\"\n", *failure));
      // A client gone before its reply must not leave routing configured.
      return ConnectionEnd::kByClient;
    }
    request.fill(0);
    reply.fill(0);
  }
}

void ServeConnection(PipeClient& client) {
  if (ServeRequests(client) == ConnectionEnd::kByClient &&
      (!client.stopRequested || client.stopRequested->load() == 0)) {
    client.handler(nullptr, 0, nullptr, nullptr, client.context, client.id);
  }
}

void StartClientThread(std::unique_ptr<PipeClient> client) {
  try {
    std::thread(PipeClientThread, std::move(client)).detach();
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
      StartClientThread(std::make_unique<PipeClient>(
          PipeClient{std::move(connection), server.handler, server.context, ++server.lastConnection,
                     server.stopRequested}));
    }
    if (server.stopRequested->load() != 0) break;
  }
  server.acceptLoopEnded = true;
}

}  // namespace trelvis
