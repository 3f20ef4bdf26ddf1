#include "lifecycle/dump_logger.h"

#include <array>
#include <string>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "base/log.h"
#include "log_line_recorder.h"

namespace quorvan {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;

std::tm FixedLocalTime() {
  std::tm time{};
  time.tm_year = 2024 - 1900;
  time.tm_mon = 3 - 1;
  time.tm_mday = 2;
  time.tm_hour = 14;
  time.tm_min = 3;
  time.tm_sec = 9;
  return time;
}

TEST(LogLineTest, FormatsTimeLevelTargetAndMessage) {
  struct Case {
    log::Level level;
    std::string_view target;
    std::string_view message;
    std::string_view line;
  };
  const auto cases = std::to_array<Case>({
      {log::Level::Error, log::kApiTarget, "quorvan not started",
       "[2024-03-02 14:03:09 ERROR quorvan::api] - quorvan not started"},
      {log::Level::Info, log::kHttpTarget, "quit signal received",
       "[2024-03-02 14:03:09 INFO  quorvan::http2socks] - quit signal received"},
      {log::Level::Warn, log::kSocksTarget, "w", "[2024-03-02 14:03:09 WARN  quorvan::socks2socks] - w"},
      {log::Level::Debug, log::kFfiTarget, "d", "[2024-03-02 14:03:09 DEBUG quorvan::ffi] - d"},
      {log::Level::Trace, log::kFfiTarget, "t", "[2024-03-02 14:03:09 TRACE quorvan::ffi] - t"},
      {log::Level::Info, log::kApiTarget, "config: {\n  \"a\": 1\n}",
       "[2024-03-02 14:03:09 INFO  quorvan::api] - config: {\n  \"a\": 1\n}"},
  });
  for (std::size_t i = 0; i < cases.size(); ++i) {
    SCOPED_TRACE(i);
    const auto& c = cases[i];
    EXPECT_EQ(FormatLogLine(FixedLocalTime(), {c.level, c.target, c.message}), c.line);
  }
}

class DumpLoggerTest : public ::testing::Test {
 protected:
  DumpLoggerTest() { slot_.Set(&test::LogLineRecorder::Callback, &recorder_); }

  LogCallbackSlot slot_;
  test::LogLineRecorder recorder_;
  DumpLogger logger_{slot_, FixedLocalTime};
};

TEST_F(DumpLoggerTest, KeepsOnlyTheLibrarysOwnTargets) {
  logger_.Log({log::Level::Error, "hyper::proto::h1", "foreign"});
  logger_.Log({log::Level::Trace, "", "no module path"});
  logger_.Log({log::Level::Warn, "quorvan::socks2socks", "own"});
  const auto lines = recorder_.Lines();
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0].level, 2u);
  EXPECT_EQ(lines[0].text, "[2024-03-02 14:03:09 WARN  quorvan::socks2socks] - own");
}

TEST_F(DumpLoggerTest, MessageWithNulArrivesCutAtTheNul) {
  using namespace std::string_view_literals;
  logger_.Log({log::Level::Info, log::kApiTarget, "before\0after"sv});
  EXPECT_THAT(recorder_.Texts(), ElementsAre("[2024-03-02 14:03:09 INFO  quorvan::api] - before"));
}

TEST_F(DumpLoggerTest, NothingIsDeliveredWithoutACallback) {
  LogCallbackSlot empty_slot;
  DumpLogger unconnected{empty_slot, FixedLocalTime};
  unconnected.Log({log::Level::Error, log::kApiTarget, "lost"});

  slot_.Set(nullptr, &recorder_);
  logger_.Log({log::Level::Error, log::kApiTarget, "lost too"});
  EXPECT_THAT(recorder_.Lines(), IsEmpty());
}

TEST_F(DumpLoggerTest, ReplacedCallbackGetsTheFollowingRecords) {
  logger_.Log({log::Level::Error, log::kApiTarget, "first"});
  test::LogLineRecorder second;
  slot_.Set(&test::LogLineRecorder::Callback, &second);
  logger_.Log({log::Level::Error, log::kApiTarget, "second"});
  EXPECT_THAT(recorder_.Texts(), ElementsAre("[2024-03-02 14:03:09 ERROR quorvan::api] - first"));
  EXPECT_THAT(second.Texts(), ElementsAre("[2024-03-02 14:03:09 ERROR quorvan::api] - second"));
}

// Through the facade, which only the first installation in a process reaches.
class FacadeBridgeTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    static LogCallbackSlot slot;
    static DumpLogger logger{slot, FixedLocalTime};
    ASSERT_FALSE(log::SetSink(logger));
    slot.Set(&test::LogLineRecorder::Callback, &recorder_);
  }
  void SetUp() override { recorder_.Clear(); }
  void TearDown() override { log::SetMaxLevel(log::LevelFilter::Off); }

  static inline test::LogLineRecorder recorder_;
};

TEST_F(FacadeBridgeTest, MaximumLevelDecidesWhichRecordsArrive) {
  struct Case {
    log::LevelFilter max;
    std::vector<std::uint32_t> levels;
  };
  const auto cases = std::to_array<Case>({
      {log::LevelFilter::Off, {}},
      {log::LevelFilter::Error, {1}},
      {log::LevelFilter::Warn, {1, 2}},
      {log::LevelFilter::Info, {1, 2, 3}},
      {log::LevelFilter::Debug, {1, 2, 3, 4}},
      {log::LevelFilter::Trace, {1, 2, 3, 4, 5}},
  });
  for (std::size_t i = 0; i < cases.size(); ++i) {
    SCOPED_TRACE(i);
    recorder_.Clear();
    log::SetMaxLevel(cases[i].max);
    QUORVAN_LOG(Error, log::kApiTarget, "e");
    QUORVAN_LOG(Warn, log::kApiTarget, "w");
    QUORVAN_LOG(Info, log::kApiTarget, "i");
    QUORVAN_LOG(Debug, log::kApiTarget, "d");
    QUORVAN_LOG(Trace, log::kApiTarget, "t");
    std::vector<std::uint32_t> levels;
    for (const auto& line : recorder_.Lines()) levels.push_back(line.level);
    EXPECT_EQ(levels, cases[i].levels);
  }
}

TEST_F(FacadeBridgeTest, ArgumentsOfFilteredRecordsAreNotEvaluated) {
  int evaluations = 0;
  auto counted = [&evaluations] { return ++evaluations; };
  log::SetMaxLevel(log::LevelFilter::Warn);
  QUORVAN_LOG(Info, log::kApiTarget, "config: {}", counted());
  EXPECT_EQ(evaluations, 0);
  QUORVAN_LOG(Warn, log::kApiTarget, "count {}", counted());
  EXPECT_EQ(evaluations, 1);
  EXPECT_THAT(recorder_.Texts(), ElementsAre("[2024-03-02 14:03:09 WARN  quorvan::api] - count 1"));
}

}  // namespace
}  // namespace quorvan
