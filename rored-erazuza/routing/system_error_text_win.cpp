/*
 * Fetches the Windows message for an error code as a string.
 */
#include <windows.h>

#include "routing/system_error_text.h"

namespace trelvis {

std::u16string SystemErrorText(std::uint32_t code) {
  wchar_t* message = nullptr;
  // The system allocates the text and stores its address in message, hence the cast; LocalFree
  // must release it after the copy.
  const DWORD length = FormatMessageW(
      FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS | FORMAT_MESSAGE_ALLOCATE_BUFFER,
      nullptr, code, LANG_USER_DEFAULT, reinterpret_cast<wchar_t*>(&message), 0, nullptr);
  if (length == 0 || message == nullptr) return {};
  std::u16string text(reinterpret_cast<const char16_t*>(message), length);
  LocalFree(message);
  return text;
}

}  // namespace trelvis
