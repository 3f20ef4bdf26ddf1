/*
 * Gives the platform's UTF-16 error text as UTF-8.
 */
#include "common/system_error_text.h"

#include "common/text.h"

namespace trelvis {

std::string SystemErrorTextUtf8(std::int32_t code) { return Utf16ToUtf8(SystemErrorText(code)); }

}  // namespace trelvis
