/*
 * Tells tests that captured standard error will hold the debugger lines.
 */
#include "debug_output_capture.h"

namespace trelvis::testing {

const bool kDebugLinesOnStderr = true;

}  // namespace trelvis::testing
