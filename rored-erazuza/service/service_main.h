// The service's main function, its control handler and its stop sequence.
#pragma once

#include <cstdint>
#include <mutex>
#include <string>

#include "service/pipe_server.h"
#include "service/request_handler.h"
#include "service/service_controller.h"

namespace trelvis {

inline constexpr char kServiceName[] = "zeqTrelvis";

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
  // The control handler runs on the dispatcher thread, ServiceMain on its own.
  std::mutex statusLock;
  ServiceStatus status;
};

// Reports RUNNING, serves the pipe until a STOP or SHUTDOWN control, then
// wakes and joins the accept loop. Returns early, reporting nothing, when the
// control handler cannot be registered.
void ServiceMain(ServiceHost& host);

// A ControlHandler; context is the ServiceHost.
void ServiceControlHandler(std::uint32_t control, void* context);

}  // namespace trelvis
