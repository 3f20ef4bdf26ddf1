// How our own connections open the command pipe. Other users may create
// instances of its name, so an open trusts nothing: the server gets our
// identity for identification only, and must be the expected process.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace trelvis {

// The Windows values, spelled out so that portable code can name them.
inline constexpr std::uint32_t kGenericReadWrite = 0xC0000000;
inline constexpr std::uint32_t kSqosIdentification = 0x00100000 | 0x00010000;
inline constexpr std::int32_t kErrorPipeBusy = 231;
// Another client may take the free instance between the wait and the open.
inline constexpr int kBusyOpenAttempts = 4;

struct PipeOpenAttempt {
  std::int32_t error = 0;  // 0 when opened
  std::uint32_t serverProcessId = 0;
};

class PipeOpenPort {
 public:
  virtual ~PipeOpenPort() = default;
  // 0 once an instance is free, or the system's error code.
  virtual std::int32_t WaitForInstance(std::uint32_t waitMilliseconds) = 0;
  // Opens the pipe with the access and flags; on success tells its server.
  virtual PipeOpenAttempt Open(std::uint32_t access, std::uint32_t flags) = 0;
  // Gives up the connection a failed check has refused.
  virtual void Close() = 0;
  virtual std::string ErrorText(std::int32_t error) = 0;
};

// Empty when opened, else the failure's text. Without an expected server,
// any server is accepted.
std::optional<std::string> OpenTrustedPipe(PipeOpenPort& port, std::uint32_t waitMilliseconds,
                                           std::optional<std::uint32_t> expectedServer);

}  // namespace trelvis
