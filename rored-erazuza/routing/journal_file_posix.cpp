#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

#include "common/debug_output.h"
#include "routing/journal_file.h"

namespace trelvis {
namespace {

bool WriteAll(int fd, const std::string& contents) {
  std::size_t written = 0;
  while (written < contents.size()) {
    const ssize_t n = ::write(fd, contents.data() + written, contents.size() - written);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return false;
    written += static_cast<std::size_t>(n);
  }
  return ::fsync(fd) == 0;
}

bool Failed(const std::filesystem::path& path, const char* step) {
  WriteDebugLine(PathText(path) + ": " + step + " failed: " + std::strerror(errno));
  return false;
}

}  // namespace

bool ReplaceFileContents(const std::filesystem::path& target, const std::string& contents) {
  std::filesystem::path temporary = target;
  temporary += ".new";
  const int fd =
      ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) return Failed(temporary, "open");
  const bool written = WriteAll(fd, contents);
  if (!written) Failed(temporary, "write");
  if (::close(fd) != 0 || !written || std::rename(temporary.c_str(), target.c_str()) != 0) {
    if (written) Failed(target, "rename");
    ::unlink(temporary.c_str());
    return false;
  }
  // The rename itself reaches the disk with the directory.
  const int directory = ::open(target.parent_path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (directory >= 0) {
    ::fsync(directory);
    ::close(directory);
  }
  return true;
}

}  // namespace trelvis
