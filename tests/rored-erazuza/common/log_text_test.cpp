/*
 * Checks that control characters are logged as visible escapes while quotes, backslashes and
 * non-ASCII text pass unchanged.
 */
#include "common/log_text.h"

#include <gtest/gtest.h>

#include <array>
#include <string>

namespace trelvis {
namespace {

TEST(EscapeControlCharactersTest, EscapesWhatCouldEndOrRewriteALine) {
  struct Case {
    std::string text;
    std::string logged;
  };
  // The explicit length 5 keeps the leading NUL, where a plain literal would end.
  const auto cases = std::to_array<Case>({
      {"plain \"json\" \\ é", "plain \"json\" \\ é"},
      {"a\nb\rc\td", "a\\nb\\rc\\td"},
      {std::string("\0\x01\x1b\x1f\x7f", 5), "\\x00\\x01\\x1b\\x1f\\x7f"},
  });
  for (std::size_t i = 0; i < cases.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(EscapeControlCharacters(cases[i].text), cases[i].logged);
  }
}

}  // namespace
}  // namespace trelvis
