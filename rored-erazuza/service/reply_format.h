// The status line written back for every answered request.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

namespace trelvis {

// Formats {"action":"<action>", "statusCode": <0|1>, "errorMessage": "",
// "connectionStatus":0 } into reply and returns its length. The action is
// escaped as a JSON string, each ill-formed UTF-8 sequence as \ufffd, so the
// line is valid JSON whatever the client sent; should its escaped form not
// fit, it is cut on a character boundary.
std::size_t FormatReply(std::string_view action, std::int32_t result, std::span<char> reply);

}  // namespace trelvis
