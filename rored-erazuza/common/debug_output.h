// The service's debugger-output log lines. A text is written as "%s\n" into a
// 520-byte (narrow) or 520-unit (wide) buffer, cutting longer text, and handed
// to the debugger output; on POSIX the stand-in writes the line to stderr.
#pragma once

#include <string_view>

namespace trelvis {

inline constexpr std::size_t kDebugLineCapacity = 520;

void WriteDebugLine(std::string_view text);
void WriteDebugLine(std::u16string_view text);

// The platform sink: receives the finished, zero-terminated line.
void EmitDebugOutput(const char* line);
void EmitDebugOutput(const char16_t* line);

}  // namespace trelvis
