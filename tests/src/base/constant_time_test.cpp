/*
 * Checks the result of ConstantTimeEquals over a table of text pairs; how long a comparison takes
 * is not measured.
 */
#include "base/constant_time.h"

#include <array>
#include <string_view>

#include <gtest/gtest.h>

namespace quorvan {
namespace {

TEST(ConstantTimeEqualsTest, EqualOnlyForTheSameBytesAndLength) {
  struct Case {
    std::string_view given;
    std::string_view expected;
    bool equal;
  };
  // The last case gives its length because a view made from the bare literal would stop at the NUL
  // and equal "a".
  constexpr auto kCases = std::to_array<Case>({
      {"secret", "secret", true},
      {"", "", true},
      {"secreT", "secret", false},
      {"secre", "secret", false},
      {"secrets", "secret", false},
      // Cycling the expected text must not make a repetition of it equal.
      {"abab", "ab", false},
      {"", "a", false},
      {"a", "", false},
      {std::string_view("a\0b", 3), "a", false},
  });
  for (std::size_t i = 0; i < kCases.size(); ++i) {
    EXPECT_EQ(ConstantTimeEquals(kCases[i].given, kCases[i].expected), kCases[i].equal) << "case " << i;
  }
}

}  // namespace
}  // namespace quorvan
