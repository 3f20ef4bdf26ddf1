// Outside text made safe to write into a log line.
#pragma once

#include <string>
#include <string_view>

namespace trelvis {

// Control characters (C0 and DEL) as \n, \r, \t or \xNN, so that the text
// cannot end its line or start another.
std::string EscapeControlCharacters(std::string_view text);

}  // namespace trelvis
