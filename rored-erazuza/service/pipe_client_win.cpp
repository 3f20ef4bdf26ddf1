#include <windows.h>

#include <array>
#include <optional>
#include <string>
#include <utility>

#include "common/system_error_text.h"
#include "service/pipe_client.h"
#include "service/pipe_message_win.h"
#include "service/pipe_open.h"

namespace trelvis {
namespace {

constexpr DWORD kReplyCapacity = 4096;

static_assert(kGenericReadWrite == (GENERIC_READ | GENERIC_WRITE));
static_assert(kSqosIdentification == (SECURITY_SQOS_PRESENT | SECURITY_IDENTIFICATION));
static_assert(kErrorPipeBusy == ERROR_PIPE_BUSY);

class NamedPipeClient final : public PipeClientConnection {
 public:
  explicit NamedPipeClient(HANDLE pipe) : pipe_(pipe) {}
  ~NamedPipeClient() override { CloseHandle(pipe_); }

  std::optional<std::string> WriteMessage(std::string_view message) override {
    return WritePipeMessage(pipe_, message);
  }

  PipeReply ReadMessage() override {
    std::array<char, kReplyCapacity> buffer{};
    DWORD read = 0;
    // In message mode one successful read is one whole reply, so no loop is needed.
    if (ReadFile(pipe_, buffer.data(), kReplyCapacity, &read, nullptr)) {
      return {PipeReply::Status::kReply, std::string(buffer.data(), read)};
    }
    const DWORD error = GetLastError();
    if (error == ERROR_BROKEN_PIPE || error == ERROR_PIPE_NOT_CONNECTED) {
      return {PipeReply::Status::kClosedByServer, {}};
    }
    // The message is larger than the buffer. The bytes already read are dropped, and the rest of
    // it stays in the pipe for the next read.
    if (error == ERROR_MORE_DATA) return {PipeReply::Status::kFailed, "the reply is too long"};
    return {PipeReply::Status::kFailed, SystemErrorTextUtf8(static_cast<std::int32_t>(error))};
  }

 private:
  HANDLE pipe_;
};

class NamedPipeOpener final : public PipeOpenPort {
 public:
  explicit NamedPipeOpener(std::string path) : path_(std::move(path)) {}
  ~NamedPipeOpener() override { Close(); }
  NamedPipeOpener(const NamedPipeOpener&) = delete;
  NamedPipeOpener& operator=(const NamedPipeOpener&) = delete;

  std::int32_t WaitForInstance(std::uint32_t waitMilliseconds) override {
    return WaitNamedPipeA(path_.c_str(), waitMilliseconds) ? 0 : LastError();
  }

  PipeOpenAttempt Open(std::uint32_t access, std::uint32_t flags) override {
    pipe_ = CreateFileA(path_.c_str(), access, 0, nullptr, OPEN_EXISTING,
                        FILE_ATTRIBUTE_NORMAL | flags, nullptr);
    if (pipe_ == INVALID_HANDLE_VALUE) return {.error = LastError()};
    ULONG serverProcess = 0;
    if (!GetNamedPipeServerProcessId(pipe_, &serverProcess)) return {.error = LastError()};
    return {.serverProcessId = serverProcess};
  }

  void Close() override {
    if (pipe_ != INVALID_HANDLE_VALUE) CloseHandle(pipe_);
    pipe_ = INVALID_HANDLE_VALUE;
  }

  std::string ErrorText(std::int32_t error) override { return SystemErrorTextUtf8(error); }

  HANDLE Release() { return std::exchange(pipe_, INVALID_HANDLE_VALUE); }

 private:
  static std::int32_t LastError() { return static_cast<std::int32_t>(GetLastError()); }

  std::string path_;
  HANDLE pipe_ = INVALID_HANDLE_VALUE;
};

// The process the service manager runs the service in.
std::optional<std::uint32_t> ServiceProcessId() {
  const SC_HANDLE manager = OpenSCManagerA(nullptr, nullptr, SC_MANAGER_CONNECT);
  if (manager == nullptr) return std::nullopt;
  const SC_HANDLE service = OpenServiceA(manager, kServiceName, SERVICE_QUERY_STATUS);
  SERVICE_STATUS_PROCESS status{};
  DWORD size = 0;
  const bool known = service != nullptr &&
                     QueryServiceStatusEx(service, SC_STATUS_PROCESS_INFO,
                                          reinterpret_cast<BYTE*>(&status), sizeof status, &size) &&
                     status.dwProcessId != 0;
  const DWORD error = GetLastError();
  if (service != nullptr) CloseServiceHandle(service);
  CloseServiceHandle(manager);
  SetLastError(error);
  if (!known) return std::nullopt;
  return status.dwProcessId;
}

}  // namespace

PipeOpenResult ConnectToPipe(std::string_view pipeName, std::uint32_t waitMilliseconds,
                             ExpectedServer server) {
  const std::string path = "\\\\.\\Pipe\\" + std::string(pipeName);
  std::optional<std::uint32_t> serverProcess = GetCurrentProcessId();
  if (server == ExpectedServer::kTrelvisService) {
    serverProcess = ServiceProcessId();
    if (!serverProcess) return {nullptr, std::string(kServiceName) + ": " + LastErrorText()};
  }
  NamedPipeOpener opener(path);
  if (const auto failure = OpenTrustedPipe(opener, waitMilliseconds, serverProcess)) {
    return {nullptr, path + ": " + *failure};
  }
  const HANDLE pipe = opener.Release();
  // Client ends start in byte read mode; replies are read as whole messages.
  DWORD mode = PIPE_READMODE_MESSAGE;
  SetNamedPipeHandleState(pipe, &mode, nullptr, nullptr);
  return {std::make_unique<NamedPipeClient>(pipe), {}};
}

}  // namespace trelvis
