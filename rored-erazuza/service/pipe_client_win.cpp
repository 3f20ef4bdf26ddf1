#include <windows.h>

#include <array>

#include "service/pipe_client.h"
#include "service/system_message_text.h"

namespace trelvis {
namespace {

constexpr DWORD kReplyCapacity = 4096;

std::int32_t LastError() { return static_cast<std::int32_t>(GetLastError()); }

class NamedPipeClient final : public PipeClientConnection {
 public:
  explicit NamedPipeClient(HANDLE pipe) : pipe_(pipe) {}
  ~NamedPipeClient() override { CloseHandle(pipe_); }

  std::optional<std::string> WriteMessage(std::string_view message) override {
    DWORD written = 0;
    const auto size = static_cast<DWORD>(message.size());
    if (WriteFile(pipe_, message.data(), size, &written, nullptr) && written == size) {
      return std::nullopt;
    }
    return SystemMessageText(LastError());
  }

  PipeReply ReadMessage() override {
    std::array<char, kReplyCapacity> buffer{};
    DWORD read = 0;
    if (ReadFile(pipe_, buffer.data(), kReplyCapacity, &read, nullptr)) {
      return {PipeReply::Status::kReply, std::string(buffer.data(), read)};
    }
    const DWORD error = GetLastError();
    if (error == ERROR_BROKEN_PIPE || error == ERROR_PIPE_NOT_CONNECTED) {
      return {PipeReply::Status::kClosedByServer, {}};
    }
    if (error == ERROR_MORE_DATA) return {PipeReply::Status::kFailed, "the reply is too long"};
    return {PipeReply::Status::kFailed, SystemMessageText(static_cast<std::int32_t>(error))};
  }

 private:
  HANDLE pipe_;
};

}  // namespace

PipeOpenResult ConnectToPipe(std::string_view pipeName, std::uint32_t waitMilliseconds) {
  const std::string path = "\\\\.\\Pipe\\" + std::string(pipeName);
  if (!WaitNamedPipeA(path.c_str(), waitMilliseconds)) {
    return {nullptr, path + ": " + SystemMessageText(LastError())};
  }
  const HANDLE pipe = CreateFileA(path.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr,
                                  OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (pipe == INVALID_HANDLE_VALUE) return {nullptr, path + ": " + SystemMessageText(LastError())};
  // Client ends start in byte read mode; replies are read as whole messages.
  DWORD mode = PIPE_READMODE_MESSAGE;
  SetNamedPipeHandleState(pipe, &mode, nullptr, nullptr);
  return {std::make_unique<NamedPipeClient>(pipe), {}};
}

}  // namespace trelvis
