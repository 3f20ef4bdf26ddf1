#include "routing/state_directory.h"

namespace trelvis {

std::optional<std::filesystem::path> OwnStateDirectory() {
  auto directory = PrepareStateDirectory();
  if (directory && !HoldStateDirectory(*directory)) return std::nullopt;
  return directory;
}

}  // namespace trelvis
