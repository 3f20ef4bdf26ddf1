/*
 * Converts IPv4 addresses between four bytes and dotted text. The parser makes one pass and
 * accepts the text only if all of it is used.
 */
#include "netinfo/ipv4_text.h"

#include "common/text_format.h"

namespace trelvis {

std::u16string DottedText(const Ipv4Bytes& address) {
  return FormatText(u"%d.%d.%d.%d", {address[0], address[1], address[2], address[3]});
}

std::optional<Ipv4Bytes> ParseDottedIpv4(std::u16string_view text) {
  Ipv4Bytes address{};
  std::size_t i = 0;
  for (std::size_t part = 0; part < address.size(); ++part) {
    if (part > 0) {
      if (i == text.size() || text[i] != u'.') return std::nullopt;
      ++i;
    }
    const std::size_t start = i;
    unsigned value = 0;
    // Stopping after three digits keeps value at 999 or less. In "1234" the 4 is left over and
    // fails as a missing dot or as trailing text.
    while (i < text.size() && text[i] >= u'0' && text[i] <= u'9' && i - start < 3) {
      value = value * 10 + static_cast<unsigned>(text[i] - u'0');
      ++i;
    }
    const std::size_t digits = i - start;
    // A lone "0" passes, while "01", "256" and an empty part are refused.
    if (digits == 0 || value > 255 || (digits > 1 && text[start] == u'0')) return std::nullopt;
    address[part] = static_cast<std::uint8_t>(value);
  }
  if (i != text.size()) return std::nullopt;
  return address;
}

}  // namespace trelvis
