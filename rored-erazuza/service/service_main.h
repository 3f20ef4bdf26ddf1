// The service's main function, its control handler and its stop sequence.
#pragma once

#include <chrono>
#include <cstdint>
#include <mutex>
#include <string>

#include "service/pipe_client.h"
#include "service/pipe_server.h"
#include "service/request_handler.h"
#include "service/service_controller.h"

namespace trelvis {

// How long a stop waits for a running action, and how often it tells the
// service manager that it is still at it.
inline constexpr std::chrono::seconds kRunningActionBound{60};
inline constexpr std::chrono::seconds kStopCheckInterval{2};
inline constexpr std::uint32_t kStopWaitHintMs = 5000;

// Waits up to the bound for a running action to finish and keeps any later
// one from starting; false when the action ran on past it.
using RunningActionWait = bool (*)(std::chrono::milliseconds bound);

// Work of the service's own before it serves the pipe.
using StartUpStep = void (*)();

// The process-wide values of the service, created at start and never freed.
struct ServiceHost {
  ServiceHost(ServiceController& serviceController, std::string pipeName, RequestHandler handler,
              void* context)
      : controller(serviceController) {
    pipeServer.pipeName = std::move(pipeName);
    pipeServer.handler = handler;
    pipeServer.context = context;
  }

  ServiceController& controller;
  PipeServer pipeServer;
  // Null when there is nothing to wait for.
  RunningActionWait finishRunningAction = nullptr;
  // Runs once RUNNING is reported, before the pipe is served; null for none.
  StartUpStep beforeServing = nullptr;
  // The control handler runs on the dispatcher thread, ServiceMain on its own.
  std::mutex statusLock;
  ServiceStatus status;
};

// Reports RUNNING, serves the pipe until a STOP or SHUTDOWN control or until
// the pipe cannot be served, then wakes and joins the accept loop, waits for
// a running action (STOP_PENDING), ends the client connections and waits for
// their threads, and reports STOPPED; a lost pipe stops it
// with the service-specific exit code of the failure. Returns early,
// reporting nothing, when the control handler cannot be registered.
void ServiceMain(ServiceHost& host);

// A ControlHandler; context is the ServiceHost.
void ServiceControlHandler(std::uint32_t control, void* context);

}  // namespace trelvis
