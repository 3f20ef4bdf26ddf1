// The POSIX stand-in's runtime directory: $TRELVIS_RUNTIME_DIR, else /run.
#pragma once

#include <string>

namespace trelvis {

std::string RuntimeDirectory();

}  // namespace trelvis
