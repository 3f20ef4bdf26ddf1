/*
 * Sends a message with a single WriteFile call and reports failure as text.
 */
#include "service/pipe_message_win.h"

#include "common/system_error_text.h"

namespace trelvis {

std::optional<std::string> WritePipeMessage(HANDLE pipe, std::span<const char> message) {
  DWORD written = 0;
  const auto size = static_cast<DWORD>(message.size());
  if (WriteFile(pipe, message.data(), size, &written, nullptr) && written == size) {
    return std::nullopt;
  }
  return LastErrorText();
}

// Reads the thread's last-error code, so call it before another API call can overwrite it.
std::string LastErrorText() {
  return SystemErrorTextUtf8(static_cast<std::int32_t>(GetLastError()));
}

}  // namespace trelvis
