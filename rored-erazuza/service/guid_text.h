// The text form of a newly made GUID.
#pragma once

#include <string>

namespace trelvis {

// "xxxxxxxx-xxxx-xxxx-xxxx-xxxxxxxxxxxx" in lower case; empty when none could be made.
std::string NewGuidText();

}  // namespace trelvis
