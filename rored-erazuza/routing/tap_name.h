// Which TAP adapter names the service puts into its argument lines.
#pragma once

#include <string_view>

namespace trelvis {

// At most 64 UTF-16 units, and nothing that would split an argument line or
// a line of the route journal: no space, tab, double quote or control character.
bool IsUsableTapName(std::u16string_view name);

}  // namespace trelvis
