#include <windows.h>
#include <sddl.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <memory>
#include <utility>

#include "common/system_error_text.h"
#include "service/overlapped_wait.h"
#include "service/pipe_port.h"
#include "service/request_handler.h"

namespace trelvis {
namespace {

// LocalSystem and Administrators: full access; interactive users: read and
// write; network and anonymous logons: nothing (the deny ACEs come first).
// Interactive users keep FILE_CREATE_PIPE_INSTANCE (0x4): it is
// FILE_APPEND_DATA, part of the GENERIC_WRITE their client opens the pipe
// with, so withholding it would refuse the client itself. The first instance
// is created with FILE_FLAG_FIRST_PIPE_INSTANCE, so a pipe of this name made
// before the service fails the start instead of serving its clients.
constexpr char kPipeSecurity[] = "D:(D;;GA;;;NU)(D;;GA;;;AN)(A;;GA;;;SY)(A;;GA;;;BA)(A;;GRGW;;;IU)";

constexpr DWORD kPipeMode =
    PIPE_TYPE_MESSAGE | PIPE_READMODE_MESSAGE | PIPE_WAIT | PIPE_REJECT_REMOTE_CLIENTS;
constexpr DWORD kDefaultTimeoutMs = 1000;

using SecurityDescriptor = std::unique_ptr<void, decltype(&LocalFree)>;

std::int32_t LastError() { return static_cast<std::int32_t>(GetLastError()); }

// A manual-reset event, closed by its owner.
class Event {
 public:
  Event() : handle_(CreateEventW(nullptr, TRUE, FALSE, nullptr)) {}
  ~Event() {
    if (handle_ != nullptr) CloseHandle(handle_);
  }
  Event(const Event&) = delete;
  Event& operator=(const Event&) = delete;

  HANDLE Get() const { return handle_; }

 private:
  HANDLE handle_;
};

DWORD Milliseconds(std::chrono::milliseconds bound) {
  return static_cast<DWORD>(std::clamp<std::int64_t>(bound.count(), 0, INFINITE - 1));
}

static_assert(kErrorTimeout == ERROR_TIMEOUT);
static_assert(kErrorOperationAborted == ERROR_OPERATION_ABORTED);

// One overlapped read or write on an instance, with the event of the
// connection's shutdown.
class InstanceOperation final : public OverlappedOperation {
 public:
  InstanceOperation(HANDLE pipe, OVERLAPPED& overlapped, HANDLE shutDown)
      : pipe_(pipe), overlapped_(overlapped), shutDown_(shutDown) {}

  Wait WaitForEnd(std::chrono::milliseconds bound) override {
    const HANDLE waits[] = {overlapped_.hEvent, shutDown_};
    switch (WaitForMultipleObjects(2, waits, FALSE, Milliseconds(bound))) {
      case WAIT_OBJECT_0: return Wait::kCompleted;
      case WAIT_TIMEOUT: return Wait::kBoundPassed;
      default:  // the shutdown, or a wait that failed
        return Wait::kShutDown;
    }
  }

  void Cancel() override { CancelIoEx(pipe_, &overlapped_); }

  std::int32_t Result() override {
    return GetOverlappedResult(pipe_, &overlapped_, &bytes_, TRUE) ? 0 : LastError();
  }

  DWORD Bytes() const { return bytes_; }

 private:
  HANDLE pipe_;
  OVERLAPPED& overlapped_;
  HANDLE shutDown_;
  DWORD bytes_ = 0;
};

// The instance is opened for overlapped I/O, so that each read and write
// can be bounded and ended from another thread.
class NamedPipeConnection final : public PipeConnection {
 public:
  explicit NamedPipeConnection(HANDLE pipe) : pipe_(pipe) {}
  ~NamedPipeConnection() override {
    if (pipe_ != INVALID_HANDLE_VALUE) CloseHandle(pipe_);
  }

  PipeReadResult ReadMessage(std::span<char> buffer, std::chrono::milliseconds bound) override {
    Event done;
    OVERLAPPED overlapped{};
    overlapped.hEvent = done.Get();
    const BOOL started =
        ReadFile(pipe_, buffer.data(), static_cast<DWORD>(buffer.size()), nullptr, &overlapped);
    DWORD read = 0;
    const DWORD error = Finish(started, overlapped, bound, read);
    if (error == 0 && read > 0) return {.bytes = read};
    if (error == ERROR_TIMEOUT) return {.timedOut = true};
    // A message longer than the buffer fails with ERROR_MORE_DATA; an empty
    // one succeeds with no bytes. Both are failed reads.
    return {.clientClosed = error == ERROR_BROKEN_PIPE, .error = static_cast<std::int32_t>(error)};
  }

  std::optional<std::string> WriteMessage(std::span<const char> message,
                                          std::chrono::milliseconds bound) override {
    Event done;
    OVERLAPPED overlapped{};
    overlapped.hEvent = done.Get();
    const auto size = static_cast<DWORD>(message.size());
    const BOOL started = WriteFile(pipe_, message.data(), size, nullptr, &overlapped);
    DWORD written = 0;
    const DWORD error = Finish(started, overlapped, bound, written);
    if (error == 0 && written == size) return std::nullopt;
    if (error == 0) return "the message was written in part";
    return SystemErrorTextUtf8(static_cast<std::int32_t>(error));
  }

  // No FlushFileBuffers: it waits until the client has read everything,
  // forever for a client that never reads. No DisconnectNamedPipe either: it
  // discards what the client has not read yet, while a closed server end
  // leaves a written message readable, then fails the client's next read
  // with ERROR_BROKEN_PIPE. An instance serves one connection and is never
  // reused, so the close alone ends it.
  void Disconnect() override {
    CloseHandle(pipe_);
    pipe_ = INVALID_HANDLE_VALUE;
  }

  void Shutdown() override { SetEvent(ended_.Get()); }

 private:
  // 0 when the operation completed, else its error, ERROR_TIMEOUT when the
  // bound passed or ERROR_OPERATION_ABORTED when the connection was shut down.
  DWORD Finish(BOOL started, OVERLAPPED& overlapped, std::chrono::milliseconds bound,
               DWORD& bytes) {
    if (!started && GetLastError() != ERROR_IO_PENDING) return GetLastError();
    InstanceOperation operation(pipe_, overlapped, ended_.Get());
    const std::int32_t error = FinishOverlapped(operation, !started, bound);
    bytes = operation.Bytes();
    return static_cast<DWORD>(error);
  }

  HANDLE pipe_;
  Event ended_;
};

class NamedPipeListener final : public PipeListener {
 public:
  explicit NamedPipeListener(std::string path) : path_(std::move(path)) {}
  ~NamedPipeListener() override {
    if (pending_ != INVALID_HANDLE_VALUE) CloseHandle(pending_);
  }

  std::int32_t CreateInstance() override {
    void* descriptor = nullptr;
    if (!ConvertStringSecurityDescriptorToSecurityDescriptorA(kPipeSecurity, SDDL_REVISION_1,
                                                              &descriptor, nullptr)) {
      return LastError();
    }
    const SecurityDescriptor security(descriptor, &LocalFree);
    SECURITY_ATTRIBUTES attributes{sizeof attributes, security.get(), FALSE};
    // The first instance must found the pipe: a pipe of this name made
    // before the service started belongs to someone else.
    const DWORD openMode =
        PIPE_ACCESS_DUPLEX | FILE_FLAG_OVERLAPPED | (first_ ? FILE_FLAG_FIRST_PIPE_INSTANCE : 0u);
    pending_ = CreateNamedPipeA(path_.c_str(), openMode, kPipeMode, PIPE_UNLIMITED_INSTANCES,
                                kPipeMessageCapacity, kPipeMessageCapacity, kDefaultTimeoutMs,
                                &attributes);
    if (pending_ == INVALID_HANDLE_VALUE) return LastError();
    first_ = false;
    return 0;
  }

  std::unique_ptr<PipeConnection> WaitForClient() override {
    const HANDLE pipe = std::exchange(pending_, INVALID_HANDLE_VALUE);
    Event done;
    OVERLAPPED overlapped{};
    overlapped.hEvent = done.Get();
    // ERROR_PIPE_CONNECTED: the client came between creation and this call.
    // The wait has no bound: the stop's wake-up connection ends it.
    DWORD unused = 0;
    if (ConnectNamedPipe(pipe, &overlapped) || GetLastError() == ERROR_PIPE_CONNECTED ||
        (GetLastError() == ERROR_IO_PENDING &&
         GetOverlappedResult(pipe, &overlapped, &unused, TRUE))) {
      return std::make_unique<NamedPipeConnection>(pipe);
    }
    CloseHandle(pipe);
    return nullptr;
  }

 private:
  std::string path_;
  bool first_ = true;
  HANDLE pending_ = INVALID_HANDLE_VALUE;
};

}  // namespace

std::unique_ptr<PipeListener> MakePipeListener(std::string_view pipeName) {
  return std::make_unique<NamedPipeListener>("\\\\.\\pipe\\" + std::string(pipeName));
}

}  // namespace trelvis
