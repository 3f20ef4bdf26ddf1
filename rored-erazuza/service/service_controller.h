// The service manager as ServiceMain sees it: the Service Control Manager on
// Windows, the foreground process with SIGTERM/SIGINT as STOP on POSIX.
#pragma once

#include <cstdint>

namespace trelvis {

// The values of the Windows service status record.
inline constexpr std::uint32_t kServiceTypeWin32 = 0x30;
inline constexpr std::uint32_t kStateStopped = 1;
inline constexpr std::uint32_t kStateStartPending = 2;
inline constexpr std::uint32_t kStateStopPending = 3;
inline constexpr std::uint32_t kStateRunning = 4;
inline constexpr std::uint32_t kAcceptStopAndShutdown = 5;
inline constexpr std::uint32_t kControlStop = 1;
inline constexpr std::uint32_t kControlInterrogate = 4;
inline constexpr std::uint32_t kControlShutdown = 5;
inline constexpr std::uint32_t kExitCodeNoPipeThread = 0xFFFFFFFF;
// ERROR_SERVICE_SPECIFIC_ERROR: the service-specific exit code says why.
inline constexpr std::uint32_t kExitCodeServiceSpecific = 1066;

struct ServiceStatus {
  std::uint32_t serviceType = 0;
  std::uint32_t currentState = 0;
  std::uint32_t controlsAccepted = 0;
  std::uint32_t win32ExitCode = 0;
  std::uint32_t serviceSpecificExitCode = 0;
  std::uint32_t checkPoint = 0;
  std::uint32_t waitHint = 0;

  bool operator==(const ServiceStatus&) const = default;
};

using ControlHandler = void (*)(std::uint32_t control, void* context);

class ServiceController {
 public:
  virtual ~ServiceController() = default;
  // Makes the calling thread the one whose message loop PostQuit ends.
  virtual void BindServiceThread() = 0;
  virtual bool RegisterControlHandler(const char* serviceName, ControlHandler handler,
                                      void* context) = 0;
  virtual void ReportStatus(const ServiceStatus& status) = 0;
  // Returns once PostQuit has been called, also when it came first.
  virtual void RunMessageLoop() = 0;
  virtual void PostQuit() = 0;
};

}  // namespace trelvis
