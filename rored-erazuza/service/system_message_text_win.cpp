/*
 * Lets Windows allocate and fill a UTF-16 buffer with the message, then converts it to UTF-8.
 */
#include <windows.h>

#include <memory>

#include "common/text.h"
#include "service/system_message_text.h"

namespace trelvis {

std::string SystemMessageText(std::int32_t code) {
  wchar_t* text = nullptr;
  const DWORD length = FormatMessageW(
      FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS | FORMAT_MESSAGE_ALLOCATE_BUFFER,
      nullptr, static_cast<DWORD>(code), LANG_USER_DEFAULT, reinterpret_cast<wchar_t*>(&text), 0,
      nullptr);
  if (length == 0 || text == nullptr) return {};
  // The buffer came from FormatMessageW and must go back through LocalFree, even if the conversion
  // throws.
  const std::unique_ptr<wchar_t, decltype(&LocalFree)> owned(text, &LocalFree);
  return Utf16ToUtf8({reinterpret_cast<const char16_t*>(text), length});
}

}  // namespace trelvis
