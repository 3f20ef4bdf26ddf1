#include "common/text_format.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <limits>

namespace trelvis {
namespace {

TEST(FormatTextTest, Conversions) {
  struct Case {
    // Holds the finished output, as FormatText already runs while the table is built.
    std::u16string format;
    std::u16string expected;
  };
  const std::int32_t minusOne = -1;
  const auto int64Min = std::numeric_limits<std::int64_t>::min();
  // An unknown conversion, a placeholder without an argument and a trailing percent sign stay in
  // the text as written.
  const auto cases = std::to_array<Case>({
      {FormatText(u"%s=%d", {u"if", 4}), u"if=4"},
      {FormatText(u"%d", {minusOne}), u"-1"},
      {FormatText(u"%d", {static_cast<std::int32_t>(0xFFFFFFFFu)}), u"-1"},
      {FormatText(u"%d", {int64Min}), u"-9223372036854775808"},
      {FormatText(u"%d", {std::uint64_t{18446744073709551615u}}), u"18446744073709551615"},
      {FormatText(u"0x%x", {1024}), u"0x400"},
      {FormatText(u"0x%x", {minusOne}), u"0xffffffff"},
      {FormatText(u"100%% %q", {}), u"100% %q"},
      {FormatText(u"%s and %s", {u"one"}), u"one and %s"},
      {FormatText(u"trailing %", {}), u"trailing %"},
      {FormatText(u"\"%d\"", {0}), u"\"0\""},
  });
  for (std::size_t i = 0; i < cases.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(cases[i].format, cases[i].expected);
  }
}

// The limit counts UTF-16 units. "abc" and the pair need 5, so with a limit of 4 the pair goes
// entirely and 3 units remain.
TEST(FormatTextTest, LongOutputIsCutOnACharacterBoundary) {
  EXPECT_EQ(FormatText(u"%s", {u"abcdef"}, 4), u"abcd");
  // U+1F600 is a surrogate pair; cutting inside it would leave half of it.
  EXPECT_EQ(FormatText(u"abc%s", {u"\U0001F600"}, 4), u"abc");
  // Two letters and the pair make exactly 4, so nothing is cut.
  EXPECT_EQ(FormatText(u"ab%s", {u"\U0001F600"}, 4), u"ab\U0001F600");
}

}  // namespace
}  // namespace trelvis
