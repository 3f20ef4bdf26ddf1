/*
 * Checks the conversions between UTF-8 and UTF-16 and the copying of text into and out of
 * fixed-size char16_t fields. Malformed UTF-8 is refused outright, while a broken surrogate in
 * UTF-16 is replaced.
 */
#include "common/text.h"

#include <gtest/gtest.h>

#include <array>

namespace trelvis {
namespace {

TEST(TextTest, Utf8ToUtf16RefusesMalformedInput) {
  struct Case {
    std::string_view utf8;
    std::optional<std::u16string> expected;
  };
  const auto cases = std::to_array<Case>({
      {"zeq-route-tap0", u"zeq-route-tap0"},
      {"Ethernet \xc3\xa9", u"Ethernet \u00e9"},
      {"\xf0\x9f\x98\x80", u"\U0001F600"},
      {"\xff", std::nullopt},
      {"\xc3", std::nullopt},              // cut short
      {"\xe2\x82", std::nullopt},          // cut short
      {"\xc0\xaf", std::nullopt},          // overlong
      {"\xed\xa0\x80", std::nullopt},      // a surrogate
      {"\xf4\x90\x80\x80", std::nullopt},  // past U+10FFFF
      {"\x80", std::nullopt},              // a lone continuation byte
  });
  for (std::size_t i = 0; i < cases.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(Utf8ToUtf16(cases[i].utf8), cases[i].expected);
  }
}

TEST(TextTest, CopyToFieldCutsOnACharacterBoundaryAndZeroFills) {
  char16_t field[5];
  // Filled with a visible character, so that the zero found at the end must have been written by
  // the copy.
  std::fill(std::begin(field), std::end(field), u'#');
  EXPECT_TRUE(CopyToField(field, u"ab"));
  EXPECT_EQ(FieldText(field), u"ab");
  EXPECT_EQ(field[4], u'\0');

  // Of the 5 units one is kept for the terminator: 4 of the 6 letters fit, and the result says the
  // text was cut.
  EXPECT_FALSE(CopyToField(field, u"abcdef"));
  EXPECT_EQ(FieldText(field), u"abcd");

  // Half a surrogate pair is never left in the field.
  EXPECT_FALSE(CopyToField(field, u"abc\U0001F600"));
  EXPECT_EQ(FieldText(field), u"abc");
}

TEST(TextTest, Utf16ToUtf8ReplacesUnpairedSurrogates) {
  EXPECT_EQ(Utf16ToUtf8(u"tap\U0001F600"), "tap\xf0\x9f\x98\x80");
  // The lone surrogate becomes U+FFFD, bytes EF BF BD. The literal is split because the hex escape
  // would otherwise take in the "b".
  EXPECT_EQ(Utf16ToUtf8(std::u16string{u'a', char16_t{0xD800}, u'b'}),
            "a\xef\xbf\xbd"
            "b");
}

// This field has no terminator, so the array's size must bound the read.
TEST(TextTest, FieldTextStopsAtTheFieldEnd) {
  const char16_t full[3] = {u'a', u'b', u'c'};
  EXPECT_EQ(FieldText(full), u"abc");
}

}  // namespace
}  // namespace trelvis
