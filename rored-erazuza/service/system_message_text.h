// The system's text for an error code (GetLastError on Windows, errno on POSIX).
#pragma once

#include <cstdint>
#include <string>

namespace trelvis {

// UTF-8, as the system words it; empty when the system has no text.
std::string SystemMessageText(std::int32_t code);

}  // namespace trelvis
