// The process entry's work: hand ServiceMain to the service manager.
#pragma once

#include "service/request_handler.h"
#include "service/service_main.h"

namespace trelvis {

// Runs the service zeqTrelvis on the pipe zeqTrelvisPipe with the given
// request handler and idle check until the service manager is done with it,
// beforeServing once it runs. Returns 0; the POSIX stand-in returns 1 when the
// service stopped with an error.
int RunServiceDispatcher(RequestHandler handler, IdleConnectionCheck mayStayIdle, void* context,
                         RunningActionWait finishRunningAction, StartUpStep beforeServing);

}  // namespace trelvis
