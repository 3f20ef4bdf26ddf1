#include <windows.h>
#include <sddl.h>

#include <memory>
#include <utility>

#include "service/pipe_message_win.h"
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

class NamedPipeConnection final : public PipeConnection {
 public:
  explicit NamedPipeConnection(HANDLE pipe) : pipe_(pipe) {}
  ~NamedPipeConnection() override {
    if (pipe_ != INVALID_HANDLE_VALUE) CloseHandle(pipe_);
  }

  PipeReadResult ReadMessage(std::span<char> buffer) override {
    DWORD read = 0;
    const BOOL ok =
        ReadFile(pipe_, buffer.data(), static_cast<DWORD>(buffer.size()), &read, nullptr);
    if (ok && read > 0) return {.bytes = read};
    // A message longer than the buffer fails with ERROR_MORE_DATA; an empty
    // one succeeds with no bytes. Both are failed reads.
    const DWORD error = GetLastError();
    return {.clientClosed = !ok && error == ERROR_BROKEN_PIPE,
            .error = static_cast<std::int32_t>(error)};
  }

  std::optional<std::string> WriteMessage(std::span<const char> message) override {
    return WritePipeMessage(pipe_, message);
  }

  void Disconnect() override {
    FlushFileBuffers(pipe_);
    DisconnectNamedPipe(pipe_);
    CloseHandle(pipe_);
    pipe_ = INVALID_HANDLE_VALUE;
  }

 private:
  HANDLE pipe_;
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
    const DWORD openMode = PIPE_ACCESS_DUPLEX | (first_ ? FILE_FLAG_FIRST_PIPE_INSTANCE : 0u);
    pending_ = CreateNamedPipeA(path_.c_str(), openMode, kPipeMode, PIPE_UNLIMITED_INSTANCES,
                                kPipeMessageCapacity, kPipeMessageCapacity, kDefaultTimeoutMs,
                                &attributes);
    if (pending_ == INVALID_HANDLE_VALUE) return LastError();
    first_ = false;
    return 0;
  }

  std::unique_ptr<PipeConnection> WaitForClient() override {
    const HANDLE pipe = std::exchange(pending_, INVALID_HANDLE_VALUE);
    // ERROR_PIPE_CONNECTED: the client came between creation and this call.
    if (ConnectNamedPipe(pipe, nullptr) || GetLastError() == ERROR_PIPE_CONNECTED) {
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
