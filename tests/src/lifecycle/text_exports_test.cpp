// The version and result-text exports, through the C interface.
#include <cstdint>
#include <limits>
#include <string>
#include <string_view>

#include <fmt/format.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "quorvan.h"

namespace quorvan {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;

TEST(VersionExportTest, ReportsTheHeadersVersion) {
  ASSERT_NE(quorvan_version(), nullptr);
  EXPECT_EQ(std::string_view(quorvan_version()),
            fmt::format("{}.{}.{}", QUORVAN_VERSION_MAJOR, QUORVAN_VERSION_MINOR, QUORVAN_VERSION_PATCH));
  // The SONAME the loaders look for is libquorvan.so.1.
  EXPECT_EQ(QUORVAN_VERSION_MAJOR, 1);
}

struct KnownResult {
  std::int32_t code;
  std::string_view run_text_part;
  std::string_view stop_text_part;
};

// The same numbers mean different things for the two calls.
constexpr KnownResult kKnownResults[] = {
    {0, "ended after quorvan_stop", "the stop was handed over"},
    {-1, "already started", "no proxy is started"},
    {-2, "the proxy failed", "the runtime for sending the stop cannot be created"},
    {-3, "configuration document is not valid", "had already ended by itself"},
};

TEST(ResultTextExportTest, NamesEachCallsMeaningOfAKnownCode) {
  for (const auto& known : kKnownResults) {
    SCOPED_TRACE(known.code);
    const std::string run_text = quorvan_run_result_text(known.code);
    const std::string stop_text = quorvan_stop_result_text(known.code);
    EXPECT_THAT(run_text, HasSubstr(known.run_text_part));
    EXPECT_THAT(stop_text, HasSubstr(known.stop_text_part));
    EXPECT_THAT(run_text, Not(HasSubstr("unknown")));
    EXPECT_THAT(stop_text, Not(HasSubstr("unknown")));
  }
}

TEST(ResultTextExportTest, SaysACodeIsUnknown) {
  for (const std::int32_t code :
       {1, -4, std::numeric_limits<std::int32_t>::min(), std::numeric_limits<std::int32_t>::max()}) {
    SCOPED_TRACE(code);
    ASSERT_NE(quorvan_run_result_text(code), nullptr);
    ASSERT_NE(quorvan_stop_result_text(code), nullptr);
    EXPECT_THAT(quorvan_run_result_text(code), HasSubstr("unknown code: not a result of quorvan_run"));
    EXPECT_THAT(quorvan_stop_result_text(code), HasSubstr("unknown code: not a result of quorvan_stop"));
  }
}

TEST(ResultTextExportTest, DescribesWhatAStopWithoutARunReturns) {
  EXPECT_EQ(std::string_view(quorvan_stop_result_text(quorvan_stop())), "no proxy is started");
}

}  // namespace
}  // namespace quorvan
