// The server side of the command pipe as the system provides it: message
// pipe instances on Windows, a SOCK_SEQPACKET Unix socket on POSIX.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace trelvis {

struct PipeReadResult {
  // 0 when the read failed; an empty or an over-long message counts as failed.
  std::size_t bytes = 0;
  // The failure is the client having closed its end.
  bool clientClosed = false;
  // No message came within the bound; the connection is still open.
  bool timedOut = false;
  // The system's error code of the failure.
  std::int32_t error = 0;
};

class PipeConnection {
 public:
  virtual ~PipeConnection() = default;
  // One message of at most buffer.size() bytes, waited for up to bound.
  virtual PipeReadResult ReadMessage(std::span<char> buffer, std::chrono::milliseconds bound) = 0;
  // One message; the system's text of the failure when it was not written
  // whole, also when the client had not taken it within bound.
  virtual std::optional<std::string> WriteMessage(std::span<const char> message,
                                                  std::chrono::milliseconds bound) = 0;
  // Ends the connection without waiting for the client; a message written
  // whole stays readable by it.
  virtual void Disconnect() = 0;
  // From another thread: makes the connection's pending and later reads and
  // writes fail at once, so that its thread ends it.
  virtual void Shutdown() = 0;
};

class PipeListener {
 public:
  virtual ~PipeListener() = default;
  // Makes the instance the next client connects to: 0 or the system's error code.
  // The first call fails when another server already owns the name.
  virtual std::int32_t CreateInstance() = 0;
  // Waits for a client on that instance; null when connecting failed.
  virtual std::unique_ptr<PipeConnection> WaitForClient() = 0;
};

std::unique_ptr<PipeListener> MakePipeListener(std::string_view pipeName);

}  // namespace trelvis
