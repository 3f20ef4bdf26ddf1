// Needs a process in which the library has not run yet: a binary of its own.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "log_line_recorder.h"
#include "quorvan.h"

namespace quorvan {
namespace {

TEST(FreshProcessTest, StopBeforeAnyRunIsRefusedWithoutARecord) {
  test::LogLineRecorder recorder;
  quorvan_set_log_callback(&test::LogLineRecorder::Callback, &recorder);
  // No sink is installed and the level is Off until the first run.
  EXPECT_EQ(quorvan_stop(), -1);
  EXPECT_EQ(quorvan_stop(), -1);
  quorvan_set_log_callback(nullptr, nullptr);
  EXPECT_THAT(recorder.Lines(), ::testing::IsEmpty());
}

}  // namespace
}  // namespace quorvan
