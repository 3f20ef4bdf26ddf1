/*
 * Runs the service from registration to shutdown. ServiceMain registers the control handler,
 * reports running, starts the accept loop on its own thread and blocks in the message loop. The
 * control handler posts the quit that ends that loop, after which ServiceMain stops and joins the
 * pipe thread. Both sides change the shared status under its lock.
 */
#include "service/service_main.h"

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

}  // namespace

void ServiceMain(ServiceHost& host) {
  host.controller.BindServiceThread();
  {
    // Filled in before the handler is registered, because a control may arrive right after that.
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

  std::thread pipeThread;
  try {
    pipeThread = std::thread(RunPipeServer, std::ref(host.pipeServer));
  } catch (const std::system_error&) {
    ChangeAndReport(host, [](ServiceStatus& status) {
      status.currentState = kStateStopped;
      status.win32ExitCode = kExitCodeNoPipeThread;
    });
    return;
  }

  host.controller.RunMessageLoop();

  // Set before the wake-up, so that a loop woken by the message can already see it.
  host.pipeServer.stopRequested->store(1);
  // An accept loop that has ended no longer owns the name: whoever answers
  // now must not get our message.
  if (!host.pipeServer.acceptLoopEnded) SendWakeUpMessage(host.pipeServer.pipeName);
  pipeThread.join();
}

void ServiceControlHandler(std::uint32_t control, void* context) {
  auto& host = *static_cast<ServiceHost*>(context);
  const bool stopping = control == kControlStop || control == kControlShutdown;
  if (stopping) {
    WriteDebugLine("Monitoring stopped.");
    host.controller.PostQuit();
  }
  // Other controls leave the status unchanged but still report it.
  ChangeAndReport(host, [stopping](ServiceStatus& status) {
    if (!stopping) return;
    status.win32ExitCode = 0;
    status.currentState = kStateStopped;
  });
}

}  // namespace trelvis
