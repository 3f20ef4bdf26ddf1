// What the process holds: resident memory and the open-file limit.
#pragma once

#include <cstdint>

namespace zeq::bench {

// VmRSS in bytes, from /proc/self/statm.
std::uint64_t ResidentBytes();

// Raises the soft RLIMIT_NOFILE to at least `needed` descriptors; throws when
// the hard limit is lower.
void RaiseOpenFileLimit(std::uint64_t needed);

}  // namespace zeq::bench
