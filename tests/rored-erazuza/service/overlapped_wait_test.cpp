#include "service/overlapped_wait.h"

#include <gtest/gtest.h>

#include <array>
#include <string>
#include <vector>

namespace trelvis::testing {
namespace {

using Wait = OverlappedOperation::Wait;
using Calls = std::vector<std::string>;

class RecordedOperation final : public OverlappedOperation {
 public:
  RecordedOperation(Wait wait, std::int32_t result) : wait_(wait), result_(result) {}

  Wait WaitForEnd(std::chrono::milliseconds bound) override {
    calls.push_back("wait " + std::to_string(bound.count()));
    return wait_;
  }
  void Cancel() override { calls.push_back("cancel"); }
  std::int32_t Result() override {
    calls.push_back("result");
    return result_;
  }

  Calls calls;

 private:
  Wait wait_;
  std::int32_t result_;
};

constexpr std::int32_t kBrokenPipe = 109;

TEST(FinishOverlappedTest, WaitsUpToTheBoundThenCancelsAndAlwaysCollectsTheOperation) {
  struct Case {
    const char* what;
    bool pending;
    Wait wait;
    std::int32_t result;  // what the operation's result says
    std::int32_t expected;
    Calls calls;
  };
  const auto cases = std::to_array<Case>({
      {"completed at once", false, Wait::kCompleted, 0, 0, {"result"}},
      {"failed at once", false, Wait::kCompleted, kBrokenPipe, kBrokenPipe, {"result"}},
      {"completed in time", true, Wait::kCompleted, 0, 0, {"wait 10000", "result"}},
      {"failed in time",
       true,
       Wait::kCompleted,
       kBrokenPipe,
       kBrokenPipe,
       {"wait 10000", "result"}},
      {"bound passed",
       true,
       Wait::kBoundPassed,
       kErrorOperationAborted,
       kErrorTimeout,
       {"wait 10000", "cancel", "result"}},
      {"completed before the cancel",
       true,
       Wait::kBoundPassed,
       0,
       0,
       {"wait 10000", "cancel", "result"}},
      {"shut down",
       true,
       Wait::kShutDown,
       kErrorOperationAborted,
       kErrorOperationAborted,
       {"wait 10000", "cancel", "result"}},
  });
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    RecordedOperation operation(c.wait, c.result);
    EXPECT_EQ(FinishOverlapped(operation, c.pending, std::chrono::seconds(10)), c.expected);
    EXPECT_EQ(operation.calls, c.calls);
  }
}

}  // namespace
}  // namespace trelvis::testing
