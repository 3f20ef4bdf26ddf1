#include "routing/command_runner.h"

namespace trelvis {

std::u16string FormatArgumentLine(std::u16string_view format,
                                  std::initializer_list<FormatArg> args) {
  // The capacity includes the terminator, which leaves 519 units for text.
  return FormatText(format, args, kArgumentLineCapacity - 1);
}

std::int32_t RunCommandFormatted(std::u16string_view program, std::u16string_view format,
                                 std::initializer_list<FormatArg> args) {
  return RunCommand(program, FormatArgumentLine(format, args));
}

std::int32_t RunCommand(std::u16string_view program, std::u16string_view arguments) {
  return RunCommandWithin(program, arguments, kChildRunBound);
}

std::u16string OverrunRecord(std::u16string_view program, std::chrono::milliseconds bound) {
  const auto milliseconds = static_cast<std::int32_t>(bound.count());
  return FormatText(u"%s did not end within %d ms and was ended.\n", {program, milliseconds},
                    kArgumentLineCapacity - 1);
}

std::int32_t CommandResult(std::int32_t exitCode, bool wroteToStderr) {
  return exitCode == 0 && wroteToStderr ? -1 : exitCode;
}

}  // namespace trelvis
