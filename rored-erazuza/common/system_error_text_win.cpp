/*
 * Fetches the system's message for an error code as UTF-16, or empty text when the lookup fails.
 */
#include <windows.h>

#include <memory>

#include "common/system_error_text.h"

namespace trelvis {

std::u16string SystemErrorText(std::int32_t code) {
  wchar_t* message = nullptr;
  // The allocate flag makes the call store a new buffer's address in message, hence the cast of a
  // pointer to the pointer.
  const DWORD length = FormatMessageW(
      FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS | FORMAT_MESSAGE_ALLOCATE_BUFFER,
      nullptr, static_cast<DWORD>(code), LANG_USER_DEFAULT, reinterpret_cast<wchar_t*>(&message), 0,
      nullptr);
  if (length == 0 || message == nullptr) return {};
  // Frees the buffer with LocalFree, after the return value has copied the text.
  const std::unique_ptr<wchar_t, decltype(&LocalFree)> owned(message, &LocalFree);
  return {reinterpret_cast<const char16_t*>(message), length};
}

}  // namespace trelvis
