#include "routing/command_line.h"

#include <gtest/gtest.h>

#include <array>
#include <vector>

namespace trelvis {
namespace {

TEST(CommandLineTest, ProgramIsQuotedOnce) {
  EXPECT_EQ(BuildCommandLine(u"netsh", u"interface ipv4"), u"\"netsh\" interface ipv4");
  EXPECT_EQ(BuildCommandLine(u"\"C:\\my tools\\route.exe\"", u"delete 10.0.0.0/8"),
            u"\"C:\\my tools\\route.exe\" delete 10.0.0.0/8");
}

TEST(CommandLineTest, SplitsByTheWindowsRules) {
  struct Case {
    std::u16string_view line;
    std::vector<std::u16string> arguments;
  };
  const auto cases = std::to_array<Case>({
      {u"\"netsh\" add  route\tx", {u"netsh", u"add", u"route", u"x"}},
      {u"interface=\"4\" metric=0", {u"interface=4", u"metric=0"}},
      {u"\"two words\" one", {u"two words", u"one"}},
      {u"a\"b c\"d", {u"ab cd"}},
      {u"\"\" x", {u"", u"x"}},
      // 2n backslashes and a quote: n backslashes, the quote toggles
      {u"a\\\\\"b c\"", {u"a\\b c"}},
      // 2n+1 backslashes and a quote: n backslashes and a literal quote
      {u"a\\\"b c", {u"a\"b", u"c"}},
      {u"a\\\\\\\"b", {u"a\\\"b"}},
      // backslashes not before a quote are literal
      {u"C:\\dir\\\\x y\\", {u"C:\\dir\\\\x", u"y\\"}},
      {u"  ", {}},
      {u"\"open quote", {u"open quote"}},
  });
  for (std::size_t i = 0; i < cases.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(SplitCommandLine(cases[i].line), cases[i].arguments);
  }
}

}  // namespace
}  // namespace trelvis
