/*
 * Makes pipe names distinct by process id and a running counter, and recognises Wine by an extra
 * export of its ntdll.
 */
#include <windows.h>

#include <atomic>
#include <string>

#include "pipe_test_support.h"

namespace trelvis::testing {

TestPipeEndpoint::TestPipeEndpoint() {
  static std::atomic<int> counter{0};
  name_ =
      "zeqTrelvisTest-" + std::to_string(GetCurrentProcessId()) + "-" + std::to_string(++counter);
}

TestPipeEndpoint::~TestPipeEndpoint() = default;

bool DebugLinesReachStderr() { return false; }

bool FirstInstanceIsEnforced() {
  const HMODULE ntdll = GetModuleHandleW(L"ntdll.dll");
  // Without a module handle the answer is true, as on Windows itself.
  return ntdll == nullptr || GetProcAddress(ntdll, "wine_get_version") == nullptr;
}

}  // namespace trelvis::testing
