// The connection with which a stopping service lets its blocked accept return.
#pragma once

#include <cstddef>
#include <string_view>

namespace trelvis {

inline constexpr std::size_t kWakeUpMessageSize = 260;

// Sends one 260-byte message: a new GUID's text, zero-padded. Failures are
// ignored; the accept loop may have ended already.
void SendWakeUpMessage(std::string_view pipeName);

}  // namespace trelvis
