// Debugger-output lines reach standard error only on POSIX; elsewhere they
// go to the debugger and a test cannot read them back.
#pragma once

namespace trelvis::testing {

extern const bool kDebugLinesOnStderr;

}  // namespace trelvis::testing
