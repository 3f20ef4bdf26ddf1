/*
 * Counts the process's threads and open descriptors as directory entries under /proc/self, giving
 * nullopt when either directory cannot be opened.
 */
#include "process_resources.h"

#include <filesystem>
#include <iterator>

namespace quorvan::test {
namespace {

long CountEntries(const char* directory) {
  std::error_code error;
  std::filesystem::directory_iterator entries(directory, error);
  if (error) return -1;
  return static_cast<long>(std::distance(entries, std::filesystem::directory_iterator{}));
}

}  // namespace

std::optional<ProcessResources> CurrentProcessResources() {
  const long threads = CountEntries("/proc/self/task");
  // The iterator's own descriptor is counted too, so compare only counts taken this way.
  const long descriptors = CountEntries("/proc/self/fd");
  if (threads < 0 || descriptors < 0) return std::nullopt;
  return ProcessResources{threads, descriptors};
}

}  // namespace quorvan::test
