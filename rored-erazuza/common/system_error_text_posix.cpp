#include <cstring>

#include "common/system_error_text.h"
#include "common/text.h"

namespace trelvis {

std::u16string SystemErrorText(std::int32_t code) {
  char buffer[256] = {};
  // The GNU strerror_r may return a static string instead of filling buffer.
  const char* text = strerror_r(code, buffer, sizeof buffer);
  return Utf8ToUtf16(text != nullptr ? text : "").value_or(u"");
}

}  // namespace trelvis
