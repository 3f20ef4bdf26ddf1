#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "common/debug_output.h"
#include "common/runtime_directory_posix.h"
#include "routing/journal_file.h"
#include "routing/state_directory.h"

namespace trelvis {
namespace {

std::filesystem::path StateDirectoryPath() {
  const char* configured = std::getenv("TRELVIS_STATE_DIR");
  if (configured != nullptr && *configured != '\0') return configured;
  return std::filesystem::path(RuntimeDirectory()) / "zeqTrelvis";
}

std::string ModeText(mode_t mode) {
  char text[8];
  std::snprintf(text, sizeof text, "0%03o", static_cast<unsigned>(mode & 07777));
  return text;
}

// Why the directory is not the service's own; empty when it is.
std::string NotOurs(const struct stat& status) {
  if (!S_ISDIR(status.st_mode)) return "is not a directory";
  if (status.st_uid != ::geteuid()) return "belongs to uid " + std::to_string(status.st_uid);
  return {};
}

void Record(const std::filesystem::path& directory, const std::string& what) {
  WriteDebugLine("state directory " + PathText(directory) + " " + what);
}

}  // namespace

std::optional<std::filesystem::path> PrepareStateDirectory() {
  const std::filesystem::path directory = StateDirectoryPath();
  for (int attempt = 0; attempt < 2; ++attempt) {
    struct stat status {};
    if ((::mkdir(directory.c_str(), 0700) != 0 && errno != EEXIST) ||
        ::lstat(directory.c_str(), &status) != 0) {
      Record(directory, std::string("cannot be made: ") + std::strerror(errno));
      return std::nullopt;
    }
    const std::string why = NotOurs(status);
    if (why.empty()) {
      if ((status.st_mode & 07777) == 0700) return directory;
      if (::chmod(directory.c_str(), 0700) != 0) {
        Record(directory, "has mode " + ModeText(status.st_mode) + " and cannot be set to 0700");
        return std::nullopt;
      }
      Record(directory, "had mode " + ModeText(status.st_mode) + "; set to 0700");
      return directory;
    }
    // Someone else's: what it holds is not the service's to trust.
    std::filesystem::path aside = directory;
    aside += ".untrusted-" + std::to_string(::getpid()) + "-" + std::to_string(attempt);
    if (std::rename(directory.c_str(), aside.c_str()) != 0) {
      Record(directory, why + " and cannot be set aside: " + std::strerror(errno));
      return std::nullopt;
    }
    Record(directory, why + "; set aside as " + PathText(aside));
  }
  return std::nullopt;
}

bool HoldStateDirectory(const std::filesystem::path& directory) {
  const std::filesystem::path lock = directory / "lock";
  // Left open: the lock ends with the process, however it ends.
  const int fd = ::open(lock.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd >= 0 && ::flock(fd, LOCK_EX | LOCK_NB) == 0) return true;
  Record(directory, std::string("is held by another process: ") + std::strerror(errno));
  if (fd >= 0) ::close(fd);
  return false;
}

}  // namespace trelvis
