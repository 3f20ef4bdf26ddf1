#include "service/pipe_endpoint_posix.h"

#include <algorithm>

#include "common/runtime_directory_posix.h"

namespace trelvis {

std::string PipeSocketPath(std::string_view pipeName) {
  std::string path = RuntimeDirectory();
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
