/*
 * Looks the code up in the standard library's system error category.
 */
#include <system_error>

#include "service/system_message_text.h"

namespace trelvis {

std::string SystemMessageText(std::int32_t code) { return std::system_category().message(code); }

}  // namespace trelvis
