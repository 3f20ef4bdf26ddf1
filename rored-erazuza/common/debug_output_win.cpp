/*
 * Hands finished debug lines to the debugger; wchar_t has 16 bits here, so the wide cast keeps the
 * text.
 */
#include <windows.h>

#include "common/debug_output.h"

namespace trelvis {

void EmitDebugOutput(const char* line) { OutputDebugStringA(line); }

void EmitDebugOutput(const char16_t* line) {
  OutputDebugStringW(reinterpret_cast<const wchar_t*>(line));
}

}  // namespace trelvis
