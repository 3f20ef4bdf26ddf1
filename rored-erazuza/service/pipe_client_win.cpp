/*
 * Implements the pipe client over a Windows named pipe. ConnectToPipe waits for a free instance,
 * opens it, switches it to message reads and gives the handle to a NamedPipeClient, which closes
 * it when destroyed. Errors are returned as text.
 */
#include <windows.h>

#include <array>

#include "common/system_error_text.h"
#include "service/pipe_client.h"
#include "service/pipe_message_win.h"

namespace trelvis {
namespace {

constexpr DWORD kReplyCapacity = 4096;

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

}  // namespace

PipeOpenResult ConnectToPipe(std::string_view pipeName, std::uint32_t waitMilliseconds) {
  const std::string path = "\\\\.\\Pipe\\" + std::string(pipeName);
  // The wait value goes to Windows unchanged: kWaitForever equals NMPWAIT_WAIT_FOREVER, and 0
  // means the pipe's own default timeout.
  if (!WaitNamedPipeA(path.c_str(), waitMilliseconds)) {
    return {nullptr, path + ": " + LastErrorText()};
  }
  const HANDLE pipe = CreateFileA(path.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr,
                                  OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  // CreateFileA reports failure as INVALID_HANDLE_VALUE, not null.
  if (pipe == INVALID_HANDLE_VALUE) return {nullptr, path + ": " + LastErrorText()};
  // Client ends start in byte read mode; replies are read as whole messages.
  DWORD mode = PIPE_READMODE_MESSAGE;
  SetNamedPipeHandleState(pipe, &mode, nullptr, nullptr);
  return {std::make_unique<NamedPipeClient>(pipe), {}};
}

}  // namespace trelvis
