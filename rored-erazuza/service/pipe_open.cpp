#include "service/pipe_open.h"

namespace trelvis {

std::optional<std::string> OpenTrustedPipe(PipeOpenPort& port, std::uint32_t waitMilliseconds,
                                           std::optional<std::uint32_t> expectedServer) {
  std::int32_t error = kErrorPipeBusy;
  PipeOpenAttempt attempt;
  for (int i = 0; i < kBusyOpenAttempts && error == kErrorPipeBusy; ++i) {
    if (const std::int32_t waitError = port.WaitForInstance(waitMilliseconds)) {
      return port.ErrorText(waitError);
    }
    attempt = port.Open(kGenericReadWrite, kSqosIdentification);
    error = attempt.error;
  }
  if (error != 0) return port.ErrorText(error);
  if (expectedServer && attempt.serverProcessId != *expectedServer) {
    port.Close();
    return "the pipe is served by process " + std::to_string(attempt.serverProcessId) +
           ", not by process " + std::to_string(*expectedServer);
  }
  return std::nullopt;
}

}  // namespace trelvis
