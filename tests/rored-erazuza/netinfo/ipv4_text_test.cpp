/*
 * Checks that only four decimal numbers from 0 to 255 joined by single dots are parsed, and that
 * four bytes print in the order they are stored.
 */
#include "netinfo/ipv4_text.h"

#include <gtest/gtest.h>

#include <array>

namespace trelvis {
namespace {

TEST(Ipv4TextTest, ParsesOnlyPlainDottedDecimal) {
  struct Case {
    std::u16string_view text;
    std::optional<Ipv4Bytes> expected;
  };
  // A lone 0 is accepted but 085 is not, because of its leading zero; spaces at either end are not
  // trimmed.
  const auto cases = std::to_array<Case>({
      {u"10.0.85.1", Ipv4Bytes{10, 0, 85, 1}},
      {u"0.0.0.0", Ipv4Bytes{0, 0, 0, 0}},
      {u"255.255.255.255", Ipv4Bytes{255, 255, 255, 255}},
      {u"256.0.0.1", std::nullopt},
      {u"10.0.85", std::nullopt},
      {u"10.0.85.1.2", std::nullopt},
      {u"10.0.085.1", std::nullopt},
      {u"10..85.1", std::nullopt},
      {u"10.0.85.1 ", std::nullopt},
      {u" 10.0.85.1", std::nullopt},
      {u"1000.0.0.1", std::nullopt},
      {u"gateway", std::nullopt},
      {u"", std::nullopt},
  });
  for (std::size_t i = 0; i < cases.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(ParseDottedIpv4(cases[i].text), cases[i].expected);
  }
}

TEST(Ipv4TextTest, DottedTextOfNetworkOrderBytes) {
  EXPECT_EQ(DottedText({192, 168, 1, 254}), u"192.168.1.254");
}

}  // namespace
}  // namespace trelvis
