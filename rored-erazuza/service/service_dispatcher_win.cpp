#include <windows.h>

#include <cstdio>
#include <exception>
#include <string>

#include "common/debug_output.h"
#include "service/pipe_client.h"
#include "service/service_dispatcher.h"
#include "service/service_main.h"

namespace trelvis {
namespace {

// The service manager's callbacks carry no context.
ServiceHost* runningHost = nullptr;
ControlHandler registeredHandler = nullptr;
void* registeredContext = nullptr;

void WINAPI ControlEntry(DWORD control) {
  try {
    registeredHandler(control, registeredContext);
  } catch (const std::exception& error) {
    WriteDebugLine(std::string("control handler failed: ") + error.what());
  }
}

class WindowsServiceController final : public ServiceController {
 public:
  void BindServiceThread() override {
    threadId_ = GetCurrentThreadId();
    // A thread gets its message queue at its first message call; made now, a
    // STOP that comes before the loop runs still finds the queue to post to.
    MSG message;
    PeekMessageW(&message, nullptr, WM_USER, WM_USER, PM_NOREMOVE);
  }

  bool RegisterControlHandler(const char* serviceName, ControlHandler handler,
                              void* context) override {
    registeredHandler = handler;
    registeredContext = context;
    statusHandle_ = RegisterServiceCtrlHandlerA(serviceName, ControlEntry);
    return statusHandle_ != nullptr;
  }

  void ReportStatus(const ServiceStatus& status) override {
    SERVICE_STATUS record{status.serviceType,
                          status.currentState,
                          status.controlsAccepted,
                          status.win32ExitCode,
                          status.serviceSpecificExitCode,
                          status.checkPoint,
                          status.waitHint};
    SetServiceStatus(statusHandle_, &record);
  }

  void RunMessageLoop() override {
    MSG message;
    while (GetMessageW(&message, nullptr, 0, 0) > 0) {
      TranslateMessage(&message);
      DispatchMessageW(&message);
    }
  }

  void PostQuit() override { PostThreadMessageW(threadId_, WM_QUIT, 0, 0); }

 private:
  DWORD threadId_ = 0;
  SERVICE_STATUS_HANDLE statusHandle_ = nullptr;
};

void WINAPI ServiceMainEntry(DWORD /*argc*/, LPSTR* /*argv*/) {
  try {
    ServiceMain(*runningHost);
  } catch (const std::exception& error) {
    WriteDebugLine(std::string("ServiceMain failed: ") + error.what());
  }
}

}  // namespace

int RunServiceDispatcher(RequestHandler handler, IdleConnectionCheck mayStayIdle, void* context,
                         RunningActionWait finishRunningAction, StartUpStep beforeServing) {
  // Never freed: the dispatcher returns once STOPPED is reported, while
  // ServiceMain may still be using the host.
  runningHost = new ServiceHost(*new WindowsServiceController, std::string(kServicePipeName),
                                handler, context);
  runningHost->finishRunningAction = finishRunningAction;
  runningHost->pipeServer.mayStayIdle = mayStayIdle;
  runningHost->beforeServing = beforeServing;
  std::string serviceName(kServiceName);
  const SERVICE_TABLE_ENTRYA table[] = {{serviceName.data(), ServiceMainEntry}, {nullptr, nullptr}};
  if (!StartServiceCtrlDispatcherA(table)) {
    std::fprintf(stderr, "trelvis runs as the service %s; start it with the service manager\n",
                 kServiceName);
  }
  return 0;
}

}  // namespace trelvis
