// The process entry's work: hand ServiceMain to the service manager.
#pragma once

#include "service/request_handler.h"

namespace trelvis {

// Runs the service zeqTrelvis on the pipe zeqTrelvisPipe with the given
// request handler until the service manager is done with it; returns 0.
int RunServiceDispatcher(RequestHandler handler, void* context);

}  // namespace trelvis
