// What the relay's directions share: the outcome they report, and how one
// burst (the bytes relayed after one wait for readability) ends.
#pragma once

#include <cstdint>

#include <boost/system/error_code.hpp>

namespace quorvan {

// Chunks relayed per readiness before the direction waits again, so that one
// busy tunnel does not starve the others on its thread.
inline constexpr int kChunksPerWakeUp = 16;

struct DirectionOutcome {
  boost::system::error_code error;
  std::uint64_t bytes = 0;  // bytes the sink has taken
};

enum class BurstEnd {
  kWaitForMore,    // the source has nothing more for now
  kEnded,          // end of stream passed on, or outcome.error set
  kCopyThisBurst,  // no pipe to be had: this burst copies, the next tries again
  kCopyFromNowOn,  // the sockets do not splice: the direction copies from now on
};

}  // namespace quorvan
