// How an overlapped read or write on a pipe instance is waited for: up to a
// bound or until the connection is shut down, then cancelled. Portable, so
// that the calls and their order are tested on every platform.
#pragma once

#include <chrono>
#include <cstdint>

namespace trelvis {

// The Windows values, spelled out so that portable code can name them.
inline constexpr std::int32_t kErrorTimeout = 1460;
inline constexpr std::int32_t kErrorOperationAborted = 995;

class OverlappedOperation {
 public:
  enum class Wait { kCompleted, kBoundPassed, kShutDown };

  virtual ~OverlappedOperation() = default;
  // Waits for the operation to complete or the connection to be shut down.
  virtual Wait WaitForEnd(std::chrono::milliseconds bound) = 0;
  virtual void Cancel() = 0;
  // Waits until the operation is over: 0 or the system's error code.
  virtual std::int32_t Result() = 0;
};

// pending: the operation did not complete at once. 0 when it completed,
// else its error, kErrorTimeout or kErrorOperationAborted.
std::int32_t FinishOverlapped(OverlappedOperation& operation, bool pending,
                              std::chrono::milliseconds bound);

}  // namespace trelvis
