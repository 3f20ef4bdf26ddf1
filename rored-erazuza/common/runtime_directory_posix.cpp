#include "common/runtime_directory_posix.h"

#include <cstdlib>

namespace trelvis {

std::string RuntimeDirectory() {
  const char* directory = std::getenv("TRELVIS_RUNTIME_DIR");
  return directory != nullptr && *directory != '\0' ? directory : "/run";
}

}  // namespace trelvis
