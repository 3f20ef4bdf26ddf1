#include "service/overlapped_wait.h"

namespace trelvis {

std::int32_t FinishOverlapped(OverlappedOperation& operation, bool pending,
                              std::chrono::milliseconds bound) {
  std::int32_t stopped = 0;
  if (pending) {
    const OverlappedOperation::Wait waited = operation.WaitForEnd(bound);
    if (waited != OverlappedOperation::Wait::kCompleted) {
      operation.Cancel();
      stopped = waited == OverlappedOperation::Wait::kBoundPassed ? kErrorTimeout
                                                                  : kErrorOperationAborted;
    }
  }
  // Also after a cancel: the operation's buffers must not go before it is
  // over, and it may have completed before the cancel came.
  const std::int32_t result = operation.Result();
  if (result == 0) return 0;
  return stopped != 0 ? stopped : result;
}

}  // namespace trelvis
