// Runs `netsh` or `route` with one argument line, waits for it and turns the
// outcome into one result code. Windows runs them from the system directory;
// the POSIX stand-in finds them through the search path.
#pragma once

#include <chrono>
#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>

#include "common/text_format.h"

namespace trelvis {

// Argument lines are formatted into 520 UTF-16 units, the terminator included.
inline constexpr std::size_t kArgumentLineCapacity = 520;

// A tool that hangs must not hold the dispatch lock, and with it every later
// request and the stop, for good.
inline constexpr std::chrono::seconds kChildRunBound{30};

// The child's exit code; -1 when it cannot be started, when it exited with 0
// but wrote to its standard error, or when it ran past kChildRunBound and was
// ended. Standard error is drained while the child runs, so a talkative child
// cannot block on a full pipe.
std::int32_t RunCommand(std::u16string_view program, std::u16string_view arguments);

// RunCommand with another bound, for tests.
std::int32_t RunCommandWithin(std::u16string_view program, std::u16string_view arguments,
                              std::chrono::milliseconds bound);

// What a run that was ended for overrunning its bound leaves on standard output.
std::u16string OverrunRecord(std::u16string_view program, std::chrono::milliseconds bound);

std::int32_t RunCommandFormatted(std::u16string_view program, std::u16string_view format,
                                 std::initializer_list<FormatArg> args);

std::u16string FormatArgumentLine(std::u16string_view format,
                                  std::initializer_list<FormatArg> args);

// A zero exit code with anything on standard error is a failure.
std::int32_t CommandResult(std::int32_t exitCode, bool wroteToStderr);

}  // namespace trelvis
