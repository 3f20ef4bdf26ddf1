/*
 * Tells tests that debugger lines cannot be found on standard error.
 */
#include "debug_output_capture.h"

namespace trelvis::testing {

const bool kDebugLinesOnStderr = false;

}  // namespace trelvis::testing
