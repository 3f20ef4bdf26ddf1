#include <windows.h>
#include <rpc.h>
#include <sddl.h>

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "common/console_output.h"
#include "routing/child_launch.h"
#include "routing/command_runner.h"

namespace trelvis {
namespace {

constexpr DWORD kPipeBufferBytes = 4096;
constexpr DWORD kPipeDefaultTimeoutMs = 120000;
// After the child has ended, what is still in the pipe arrives within this.
constexpr DWORD kFinalDrainMs = 10;

static_assert(kPipeAccessInbound == PIPE_ACCESS_INBOUND);
static_assert(kFileFlagFirstPipeInstance == FILE_FLAG_FIRST_PIPE_INSTANCE);
static_assert(kFileFlagOverlapped == FILE_FLAG_OVERLAPPED);
static_assert(kPipeRejectRemoteClients == PIPE_REJECT_REMOTE_CLIENTS);
static_assert(kSecuritySqosPresent == SECURITY_SQOS_PRESENT);
static_assert(kSecurityAnonymous == SECURITY_ANONYMOUS);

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

struct DrainOutcome {
  bool wroteToStderr = false;
  bool overran = false;
};

DWORD MillisecondsUntil(std::chrono::steady_clock::time_point deadline) {
  const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
      deadline - std::chrono::steady_clock::now());
  return left.count() > 0 ? static_cast<DWORD>(left.count()) : 0;
}

// Reads standard error until the pipe ends, or until the child has ended and
// the pipe stays quiet (a grandchild may hold the pipe open), or until the
// child has run past its deadline.
DrainOutcome DrainStderr(HANDLE readEnd, HANDLE process,
                         std::chrono::steady_clock::time_point deadline) {
  DrainOutcome outcome;
  OwnedHandle event(CreateEventW(nullptr, FALSE, FALSE, nullptr));
  if (event.get() == nullptr) return outcome;
  char chunk[kPipeBufferBytes];
  bool exited = false;
  for (;;) {
    OVERLAPPED overlapped{};
    overlapped.hEvent = event.get();
    DWORD bytes = 0;
    if (ReadFile(readEnd, chunk, sizeof chunk, &bytes, &overlapped)) {
      outcome.wroteToStderr = outcome.wroteToStderr || bytes > 0;
      continue;
    }
    if (GetLastError() != ERROR_IO_PENDING) return outcome;
    if (!exited) {
      HANDLE waitables[2] = {event.get(), process};
      const DWORD woken = WaitForMultipleObjects(2, waitables, FALSE, MillisecondsUntil(deadline));
      outcome.overran = woken == WAIT_TIMEOUT;
      exited = woken != WAIT_OBJECT_0;
    }
    if (outcome.overran || !FinishRead(readEnd, overlapped, bytes, exited ? kFinalDrainMs : 0)) {
      // The read must be over before its buffer and record go out of scope.
      CancelIoEx(readEnd, &overlapped);
      GetOverlappedResult(readEnd, &overlapped, &bytes, TRUE);
      return outcome;
    }
    outcome.wroteToStderr = outcome.wroteToStderr || bytes > 0;
  }
}

std::string NewGuidText() {
  UUID uuid{};
  RPC_CSTR text = nullptr;
  if (UuidCreate(&uuid) != RPC_S_OK || UuidToStringA(&uuid, &text) != RPC_S_OK) return {};
  std::string result(reinterpret_cast<const char*>(text));
  RpcStringFreeA(&text);
  return result;
}

// The account the process runs as: LocalSystem for the service.
std::string OwnSidText() {
  HANDLE rawToken = nullptr;
  if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &rawToken)) return {};
  const OwnedHandle token(rawToken);
  DWORD size = 0;
  GetTokenInformation(token.get(), TokenUser, nullptr, 0, &size);
  std::vector<unsigned char> buffer(size);
  char* text = nullptr;
  if (size == 0 || !GetTokenInformation(token.get(), TokenUser, buffer.data(), size, &size) ||
      !ConvertSidToStringSidA(reinterpret_cast<TOKEN_USER*>(buffer.data())->User.Sid, &text)) {
    return {};
  }
  std::string result(text);
  LocalFree(text);
  return result;
}

std::u16string SystemDirectory() {
  wchar_t path[MAX_PATH];
  const UINT length = GetSystemDirectoryW(path, MAX_PATH);
  if (length == 0 || length >= MAX_PATH) return {};
  return {reinterpret_cast<const char16_t*>(path), length};
}

// Only the child's standard error is handed to it: the service's other
// inheritable handles (sockets are by default) stay its own.
class InheritOnly {
 public:
  explicit InheritOnly(HANDLE handle) : handle_(handle) {
    SIZE_T size = 0;
    InitializeProcThreadAttributeList(nullptr, 1, 0, &size);
    storage_.resize(size);
    auto* list = reinterpret_cast<LPPROC_THREAD_ATTRIBUTE_LIST>(storage_.data());
    if (InitializeProcThreadAttributeList(list, 1, 0, &size)) {
      list_ = list;
      if (!UpdateProcThreadAttribute(list_, 0, PROC_THREAD_ATTRIBUTE_HANDLE_LIST, &handle_,
                                     sizeof handle_, nullptr, nullptr)) {
        DeleteProcThreadAttributeList(list_);
        list_ = nullptr;
      }
    }
  }
  ~InheritOnly() {
    if (list_ != nullptr) DeleteProcThreadAttributeList(list_);
  }
  InheritOnly(const InheritOnly&) = delete;
  InheritOnly& operator=(const InheritOnly&) = delete;
  LPPROC_THREAD_ATTRIBUTE_LIST get() const { return list_; }

 private:
  HANDLE handle_;
  std::vector<unsigned char> storage_;
  LPPROC_THREAD_ATTRIBUTE_LIST list_ = nullptr;
};

using SecurityDescriptor = std::unique_ptr<void, decltype(&LocalFree)>;

SecurityDescriptor DescriptorFrom(const std::string& text) {
  void* descriptor = nullptr;
  if (!ConvertStringSecurityDescriptorToSecurityDescriptorA(text.c_str(), SDDL_REVISION_1,
                                                            &descriptor, nullptr)) {
    descriptor = nullptr;
  }
  return {descriptor, &LocalFree};
}

}  // namespace

std::int32_t RunCommandWithin(std::u16string_view program, std::u16string_view arguments,
                              std::chrono::milliseconds bound) {
  const std::string guid = NewGuidText();
  const std::string sid = OwnSidText();
  if (guid.empty() || sid.empty()) return -1;
  const StderrPipeSettings pipe = MakeStderrPipeSettings(guid, sid);
  const SecurityDescriptor descriptor = DescriptorFrom(pipe.security);
  if (!descriptor) return -1;

  SECURITY_ATTRIBUTES privateToUs{sizeof(SECURITY_ATTRIBUTES), descriptor.get(), FALSE};
  OwnedHandle readEnd(CreateNamedPipeA(pipe.name.c_str(), pipe.openMode, pipe.pipeMode, 1,
                                       kPipeBufferBytes, kPipeBufferBytes, kPipeDefaultTimeoutMs,
                                       &privateToUs));
  if (readEnd.get() == INVALID_HANDLE_VALUE) return -1;
  SECURITY_ATTRIBUTES inheritable{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
  OwnedHandle writeEnd(CreateFileA(pipe.name.c_str(), GENERIC_WRITE, 0, &inheritable, OPEN_EXISTING,
                                   FILE_ATTRIBUTE_NORMAL | pipe.writeEndFlags, nullptr));
  if (writeEnd.get() == INVALID_HANDLE_VALUE) {
    const DWORD error = GetLastError();
    readEnd.reset();
    SetLastError(error);
    return -1;
  }
  const InheritOnly inherited(writeEnd.get());
  if (inherited.get() == nullptr) return -1;

  STARTUPINFOEXW startup{};
  startup.StartupInfo.cb = sizeof startup;
  startup.StartupInfo.dwFlags = STARTF_USESTDHANDLES | STARTF_USESHOWWINDOW;
  startup.StartupInfo.wShowWindow = SW_HIDE;
  startup.StartupInfo.hStdError = writeEnd.get();
  startup.lpAttributeList = inherited.get();

  ChildLaunch launch = MakeChildLaunch(SystemDirectory(), program, arguments);
  PROCESS_INFORMATION child{};
  if (!CreateProcessW(reinterpret_cast<const wchar_t*>(launch.applicationName.c_str()),
                      reinterpret_cast<wchar_t*>(launch.commandLine.data()), nullptr, nullptr, TRUE,
                      CREATE_NO_WINDOW | CREATE_NEW_CONSOLE | EXTENDED_STARTUPINFO_PRESENT, nullptr,
                      nullptr, &startup.StartupInfo, &child)) {
    WriteStdout(
        FormatText(u"CreateProcess failed (%d).\n", {static_cast<std::int32_t>(GetLastError())}));
    return -1;
  }
  OwnedHandle process(child.hProcess);
  OwnedHandle thread(child.hThread);
  // Our copy of the write end must go, or the pipe never reports its end.
  writeEnd.reset();
  const DrainOutcome drained =
      DrainStderr(readEnd.get(), process.get(), std::chrono::steady_clock::now() + bound);
  readEnd.reset();
  if (drained.overran) {
    TerminateProcess(process.get(), 1);
    WaitForSingleObject(process.get(), INFINITE);
    WriteStdout(OverrunRecord(program, bound));
    return -1;
  }
  WaitForSingleObject(process.get(), INFINITE);
  DWORD exitCode = 0;
  GetExitCodeProcess(process.get(), &exitCode);
  return CommandResult(static_cast<std::int32_t>(exitCode), drained.wroteToStderr);
}

}  // namespace trelvis
