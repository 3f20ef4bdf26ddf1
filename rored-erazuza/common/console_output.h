// Diagnostic lines of the routing, adapter and filtering code go to standard
// output and standard error, as UTF-8 on both targets.
#pragma once

#include <string_view>

namespace trelvis {

void WriteStdout(std::u16string_view text);
void WriteStderr(std::u16string_view text);

}  // namespace trelvis
