// Runs `netsh` or `route` (found through the search path) with one argument
// line, waits for it and turns the outcome into one result code.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>

#include "common/text_format.h"

namespace trelvis {

// Argument lines are formatted into 520 UTF-16 units, the terminator included.
inline constexpr std::size_t kArgumentLineCapacity = 520;

// The child's exit code; -1 when it cannot be started, or when it exited with
// 0 but wrote to its standard error. Standard error is drained while the
// child runs, so a talkative child cannot block on a full pipe.
std::int32_t RunCommand(std::u16string_view program, std::u16string_view arguments);

std::int32_t RunCommandFormatted(std::u16string_view program, std::u16string_view format,
                                 std::initializer_list<FormatArg> args);

std::u16string FormatArgumentLine(std::u16string_view format,
                                  std::initializer_list<FormatArg> args);

// A zero exit code with anything on standard error is a failure.
std::int32_t CommandResult(std::int32_t exitCode, bool wroteToStderr);

}  // namespace trelvis
