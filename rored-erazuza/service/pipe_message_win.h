// Whole-message writes on a message-mode named pipe, for both of its ends.
#pragma once

#include <windows.h>

#include <optional>
#include <span>
#include <string>

namespace trelvis {

// The system's text of the failure when the message was not written whole.
std::optional<std::string> WritePipeMessage(HANDLE pipe, std::span<const char> message);

// The text of GetLastError(), for failures of the pipe calls.
std::string LastErrorText();

}  // namespace trelvis
