#pragma once

#include <cstdint>
#include <string>

namespace trelvis {

// The system's message for an error code; empty when it has none.
std::u16string SystemErrorText(std::uint32_t code);

}  // namespace trelvis
