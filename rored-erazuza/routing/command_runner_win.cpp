/*
 * Starts a child process with its standard error on a named pipe and reduces its exit code and
 * error output to one result. The read end is overlapped, which anonymous pipes do not support, so
 * that DrainStderr can wait for data and for the end of the process at the same time. RunCommand
 * closes its own write end before draining and asks for the exit code only after the drain has
 * returned.
 */
#include <windows.h>

#include <atomic>
#include <cstdio>
#include <string>

#include "common/console_output.h"
#include "routing/command_line.h"
#include "routing/command_runner.h"

namespace trelvis {
namespace {

constexpr DWORD kPipeBufferBytes = 4096;
constexpr DWORD kPipeDefaultTimeoutMs = 120000;
// After the child has ended, what is still in the pipe arrives within this.
constexpr DWORD kFinalDrainMs = 10;

// Together with the process id this gives each run its own pipe name, even when several threads
// run commands at once.
std::atomic<std::uint32_t> runCount{0};

class OwnedHandle {
 public:
  explicit OwnedHandle(HANDLE handle = nullptr) : handle_(handle) {}
  ~OwnedHandle() { reset(); }
  OwnedHandle(const OwnedHandle&) = delete;
  OwnedHandle& operator=(const OwnedHandle&) = delete;
  HANDLE get() const { return handle_; }
  void reset() {
    // File and pipe creation report failure as INVALID_HANDLE_VALUE, event creation as null;
    // neither may be passed to CloseHandle.
    if (handle_ != nullptr && handle_ != INVALID_HANDLE_VALUE) CloseHandle(handle_);
    handle_ = nullptr;
  }

 private:
  HANDLE handle_;
};

using GetOverlappedResultExFunction = BOOL(WINAPI*)(HANDLE, LPOVERLAPPED, LPDWORD, DWORD, BOOL);

// Absent before Windows 8, hence looked up at run time.
GetOverlappedResultExFunction LookUpGetOverlappedResultEx() {
  // Looked up once, on first use, with thread-safe initialization. The library is not released, so
  // the pointer stays valid; it is null where the function is absent.
  static const auto function = [] {
    HMODULE kernel = LoadLibraryW(L"Kernel32.dll");
    FARPROC address = kernel != nullptr ? GetProcAddress(kernel, "GetOverlappedResultEx") : nullptr;
    return reinterpret_cast<GetOverlappedResultExFunction>(reinterpret_cast<void (*)()>(address));
  }();
  return function;
}

bool FinishRead(HANDLE readEnd, OVERLAPPED& overlapped, DWORD& bytes, DWORD waitMs) {
  // Zero is passed when the read's event has already fired, so the result can be collected without
  // waiting.
  if (waitMs == 0) return GetOverlappedResult(readEnd, &overlapped, &bytes, FALSE) != 0;
  if (const auto getOverlappedResultEx = LookUpGetOverlappedResultEx()) {
    return getOverlappedResultEx(readEnd, &overlapped, &bytes, waitMs, FALSE) != 0;
  }
  // The outcome of the wait is not checked: if it timed out, the read is still pending and the
  // next call returns false.
  WaitForSingleObject(overlapped.hEvent, waitMs);
  return GetOverlappedResult(readEnd, &overlapped, &bytes, FALSE) != 0;
}

// Reads standard error until the pipe ends, or until the child has ended and
// the pipe stays quiet (a grandchild may hold the pipe open).
bool DrainStderr(HANDLE readEnd, HANDLE process) {
  OwnedHandle event(CreateEventW(nullptr, FALSE, FALSE, nullptr));
  if (event.get() == nullptr) return false;
  char chunk[kPipeBufferBytes];
  bool wrote = false;
  bool exited = false;
  for (;;) {
    OVERLAPPED overlapped{};
    overlapped.hEvent = event.get();
    DWORD bytes = 0;
    // A read may complete at once, without going through the wait below.
    if (ReadFile(readEnd, chunk, sizeof chunk, &bytes, &overlapped)) {
      wrote = wrote || bytes > 0;
      continue;
    }
    // Once the last write end is closed and the pipe is empty, the read fails with an error other
    // than pending, which is the normal end of the drain.
    if (GetLastError() != ERROR_IO_PENDING) return wrote;
    if (!exited) {
      HANDLE waitables[2] = {event.get(), process};
      // The event comes first because the lowest signalled index is returned: if data and process
      // end coincide, the data is taken first. Once the process has ended its handle stays
      // signalled, so later passes skip this wait and give each read 10 ms instead.
      exited = WaitForMultipleObjects(2, waitables, FALSE, INFINITE) != WAIT_OBJECT_0;
    }
    if (!FinishRead(readEnd, overlapped, bytes, exited ? kFinalDrainMs : 0)) {
      // The read must be over before its buffer and record go out of scope.
      CancelIoEx(readEnd, &overlapped);
      GetOverlappedResult(readEnd, &overlapped, &bytes, TRUE);
      return wrote;
    }
    wrote = wrote || bytes > 0;
  }
}

}  // namespace

std::int32_t RunCommand(std::u16string_view program, std::u16string_view arguments) {
  const std::uint32_t run = ++runCount;
  char pipeName[64];
  std::snprintf(pipeName, sizeof pipeName, "\\\\.\\Pipe\\RemoteExeAnon.%08lx.%08x",
                GetCurrentProcessId(), run);

  SECURITY_ATTRIBUTES inheritable{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
  OwnedHandle readEnd(CreateNamedPipeA(pipeName, PIPE_ACCESS_INBOUND | FILE_FLAG_OVERLAPPED, 0, 1,
                                       kPipeBufferBytes, kPipeBufferBytes, kPipeDefaultTimeoutMs,
                                       &inheritable));
  if (readEnd.get() == INVALID_HANDLE_VALUE) return -1;
  OwnedHandle writeEnd(CreateFileA(pipeName, GENERIC_WRITE, 0, &inheritable, OPEN_EXISTING,
                                   FILE_ATTRIBUTE_NORMAL, nullptr));
  if (writeEnd.get() == INVALID_HANDLE_VALUE) {
    const DWORD error = GetLastError();
    readEnd.reset();
    // Closing the read end may change the last error, so the code from the failed open is put back
    // for the caller.
    SetLastError(error);
    return -1;
  }
  // The pipe was created inheritable, but the child should receive only the write end.
  if (!SetHandleInformation(readEnd.get(), HANDLE_FLAG_INHERIT, 0)) return -1;

  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESTDHANDLES | STARTF_USESHOWWINDOW;
  startup.wShowWindow = SW_HIDE;
  startup.hStdError = writeEnd.get();

  std::u16string commandLine = BuildCommandLine(program, arguments);
  PROCESS_INFORMATION child{};
  // CreateProcessW may modify the command line in place, so it gets the writable buffer of a local
  // string. Handle inheritance must be on for the child to receive the write end.
  if (!CreateProcessW(nullptr, reinterpret_cast<wchar_t*>(commandLine.data()), nullptr, nullptr,
                      TRUE, CREATE_NO_WINDOW | CREATE_NEW_CONSOLE, nullptr, nullptr, &startup,
                      &child)) {
    WriteStdout(
        FormatText(u"CreateProcess failed (%d).\n", {static_cast<std::int32_t>(GetLastError())}));
    return -1;
  }
  OwnedHandle process(child.hProcess);
  OwnedHandle thread(child.hThread);
  // Our copy of the write end must go, or the pipe never reports its end.
  writeEnd.reset();
  const bool wroteToStderr = DrainStderr(readEnd.get(), process.get());
  readEnd.reset();
  WaitForSingleObject(process.get(), INFINITE);
  DWORD exitCode = 0;
  GetExitCodeProcess(process.get(), &exitCode);
  // The unsigned code is reinterpreted as signed, so an exit code of 0xFFFFFFFF becomes -1.
  return CommandResult(static_cast<std::int32_t>(exitCode), wroteToStderr);
}

}  // namespace trelvis
