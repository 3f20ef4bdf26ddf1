#include "service/service_main.h"

#include <string>
#include <system_error>
#include <thread>

#include "common/debug_output.h"
#include "service/wake_up.h"

namespace trelvis {
namespace {

template <typename Change>
void ChangeAndReport(ServiceHost& host, Change change) {
  // Held through the report as well, so that reports go out in the order of the changes.
  const std::lock_guard lock(host.statusLock);
  change(host.status);
  host.controller.ReportStatus(host.status);
}

void WaitForRunningAction(ServiceHost& host) {
  if (host.finishRunningAction == nullptr) return;
  for (auto waited = std::chrono::seconds(0); waited < kRunningActionBound;
       waited += kStopCheckInterval) {
    if (host.finishRunningAction(kStopCheckInterval)) return;
    ChangeAndReport(host, [](ServiceStatus& status) { ++status.checkPoint; });
  }
  WriteDebugLine("a running action did not finish within " +
                 std::to_string(kRunningActionBound.count()) + " s");
}

void EnterStopPending(ServiceStatus& status) {
  if (status.currentState != kStateRunning) return;
  status.currentState = kStateStopPending;
  status.checkPoint = 1;
  status.waitHint = kStopWaitHintMs;
}

void ReportStopped(ServiceHost& host, std::int32_t pipeError) {
  ChangeAndReport(host, [pipeError](ServiceStatus& status) {
    status.currentState = kStateStopped;
    status.checkPoint = 0;
    status.waitHint = 0;
    if (pipeError != 0) {
      status.win32ExitCode = kExitCodeServiceSpecific;
      status.serviceSpecificExitCode = static_cast<std::uint32_t>(pipeError);
    }
  });
}

}  // namespace

void ServiceMain(ServiceHost& host) {
  host.controller.BindServiceThread();
  {
    const std::lock_guard lock(host.statusLock);
    host.status = ServiceStatus{.serviceType = kServiceTypeWin32,
                                .currentState = kStateStartPending,
                                .controlsAccepted = kAcceptStopAndShutdown};
  }
  if (!host.controller.RegisterControlHandler(kServiceName, &ServiceControlHandler, &host)) {
    return;
  }
  WriteDebugLine("Monitoring started.");
  ChangeAndReport(host, [](ServiceStatus& status) { status.currentState = kStateRunning; });
  if (host.beforeServing != nullptr) host.beforeServing();

  std::thread pipeThread;
  try {
    pipeThread = std::thread([&host] {
      RunPipeServer(host.pipeServer);
      // Ended before any stop: the pipe is lost and the service has nothing
      // left to serve, so it stops rather than stay up unreachable.
      if (host.pipeServer.stopRequested->load() == 0) host.controller.PostQuit();
    });
  } catch (const std::system_error&) {
    ChangeAndReport(host, [](ServiceStatus& status) {
      status.currentState = kStateStopped;
      status.win32ExitCode = kExitCodeNoPipeThread;
    });
    return;
  }

  host.controller.RunMessageLoop();

  host.pipeServer.stopRequested->store(1);
  // An accept loop that has ended no longer owns the name: whoever answers
  // now must not get our message.
  if (!host.pipeServer.acceptLoopEnded) SendWakeUpMessage(host.pipeServer.pipeName);
  pipeThread.join();
  const std::int32_t pipeError = host.pipeServer.instanceError;
  if (pipeError != 0) {
    WriteDebugLine(std::string(kServiceName) + " cannot serve its pipe " +
                   host.pipeServer.pipeName + " (error " + std::to_string(pipeError) +
                   "); stopping.");
    ChangeAndReport(host, EnterStopPending);
  }
  WaitForRunningAction(host);
  // After the running action: a connection waiting for its turn then gives up.
  EndClientConnections(host.pipeServer, kClientThreadBound);
  ReportStopped(host, pipeError);
}

void ServiceControlHandler(std::uint32_t control, void* context) {
  auto& host = *static_cast<ServiceHost*>(context);
  const bool stopping = control == kControlStop || control == kControlShutdown;
  // STOP_PENDING goes out before the quit: once woken, ServiceMain reports
  // check points of its own, which must follow it.
  ChangeAndReport(host, [stopping](ServiceStatus& status) {
    if (stopping) EnterStopPending(status);
  });
  if (stopping) {
    WriteDebugLine("Monitoring stopped.");
    host.controller.PostQuit();
  }
}

}  // namespace trelvis
