// The client side of the command pipe: the service's wake-up connection,
// trelvis-request and the tests.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace trelvis {

inline constexpr char kServiceName[] = "zeqTrelvis";
inline constexpr std::string_view kServicePipeName = "zeqTrelvisPipe";

// The server our connection must reach. Others may create instances of the
// service's pipe name on Windows; the POSIX socket lives in a directory of
// the service's own, so there any server is the service.
enum class ExpectedServer { kThisProcess, kTrelvisService };

// How long to wait for a free pipe instance. A Unix socket has a listen queue
// instead of instances, so on POSIX a connect never waits for one.
inline constexpr std::uint32_t kWaitForever = 0xFFFFFFFF;

struct PipeReply {
  enum class Status { kReply, kClosedByServer, kFailed };
  Status status = Status::kFailed;
  std::string message;  // the reply for kReply, the failure's text for kFailed
};

class PipeClientConnection {
 public:
  virtual ~PipeClientConnection() = default;
  // One message; the failure's text when it was not written whole.
  virtual std::optional<std::string> WriteMessage(std::string_view message) = 0;
  virtual PipeReply ReadMessage() = 0;
};

struct PipeOpenResult {
  std::unique_ptr<PipeClientConnection> connection;  // null on failure
  std::string error;
};

PipeOpenResult ConnectToPipe(std::string_view pipeName, std::uint32_t waitMilliseconds,
                             ExpectedServer server);

}  // namespace trelvis
