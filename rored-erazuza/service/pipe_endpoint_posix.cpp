/*
 * Builds the filesystem path of a pipe's Unix socket and packs it into a socket address.
 */
#include "service/pipe_endpoint_posix.h"

#include <algorithm>
#include <cstdlib>

namespace trelvis {

std::string PipeSocketPath(std::string_view pipeName) {
  const char* directory = std::getenv("TRELVIS_RUNTIME_DIR");
  std::string path = directory != nullptr && *directory != '\0' ? directory : "/run";
  path += '/';
  path += pipeName;
  return path;
}

std::optional<sockaddr_un> PipeSocketAddress(const std::string& path) {
  sockaddr_un address{};
  // The zeroed array must keep a terminating byte: with Linux's 108-byte sun_path, 107 characters
  // fit and 108 do not.
  if (path.size() >= sizeof address.sun_path) return std::nullopt;
  address.sun_family = AF_UNIX;
  std::copy(path.begin(), path.end(), address.sun_path);
  return address;
}

}  // namespace trelvis
