/*
 * Writes each finished debug line to standard error, converting wide lines to UTF-8 first.
 */
#include <cstdio>

#include "common/debug_output.h"
#include "common/text.h"

namespace trelvis {

void EmitDebugOutput(const char* line) {
  std::fputs(line, stderr);
  std::fflush(stderr);
}

void EmitDebugOutput(const char16_t* line) { EmitDebugOutput(Utf16ToUtf8(line).c_str()); }

}  // namespace trelvis
