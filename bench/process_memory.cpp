/*
 * Reads the process's resident size from /proc and adjusts its descriptor limit, throwing when
 * either cannot be done.
 */
#include "process_memory.h"

#include <sys/resource.h>
#include <unistd.h>

#include <fstream>

#include <fmt/format.h>

#include "bench_error.h"

namespace zeq::bench {

std::uint64_t ResidentBytes() {
  std::ifstream statm("/proc/self/statm");
  std::uint64_t size_pages = 0;
  std::uint64_t resident_pages = 0;
  if (!(statm >> size_pages >> resident_pages)) throw BenchError("cannot read /proc/self/statm");
  // statm counts pages, so 1000 resident pages of 4096 bytes give 4,096,000.
  return resident_pages * static_cast<std::uint64_t>(sysconf(_SC_PAGESIZE));
}

void RaiseOpenFileLimit(std::uint64_t needed) {
  rlimit limit{};
  if (getrlimit(RLIMIT_NOFILE, &limit) != 0) ThrowSystemError("getrlimit(RLIMIT_NOFILE)");
  // An already sufficient limit is left alone, so the call never lowers it.
  if (limit.rlim_cur >= needed) return;
  if (limit.rlim_max < needed)
    throw BenchError(
        fmt::format("RLIMIT_NOFILE hard limit {} is below the {} descriptors needed", limit.rlim_max, needed));
  // Only the soft limit changes; the hard limit goes back as it was read.
  limit.rlim_cur = static_cast<rlim_t>(needed);
  if (setrlimit(RLIMIT_NOFILE, &limit) != 0) ThrowSystemError("setrlimit(RLIMIT_NOFILE)");
}

}  // namespace zeq::bench
