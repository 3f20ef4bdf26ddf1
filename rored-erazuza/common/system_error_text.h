// The system's message for an error code: GetLastError and socket codes on
// Windows, errno values on POSIX.
#pragma once

#include <cstdint>
#include <string>

namespace trelvis {

// As the system words it; empty when it has no text for the code.
std::u16string SystemErrorText(std::int32_t code);
std::string SystemErrorTextUtf8(std::int32_t code);

}  // namespace trelvis
