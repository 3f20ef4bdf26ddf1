#include "acl/numeric_ipv4.h"

#include <array>
#include <cstddef>
#include <cstdint>

namespace quorvan::acl {
namespace {

constexpr std::size_t kMaxParts = 4;

// Above every base for a character that is no digit.
unsigned DigitValue(char c) {
  if (c >= '0' && c <= '9') return static_cast<unsigned>(c - '0');
  if (c >= 'a' && c <= 'f') return static_cast<unsigned>(c - 'a' + 10);
  if (c >= 'A' && c <= 'F') return static_cast<unsigned>(c - 'A' + 10);
  return 16;
}

// One part in its base; nothing when it is empty, has a digit outside its
// base or exceeds 32 bits.
std::optional<std::uint32_t> ParsePart(std::string_view part) {
  unsigned base = 10;
  if (part.size() > 1 && part[0] == '0' && (part[1] == 'x' || part[1] == 'X')) {
    base = 16;
    part.remove_prefix(2);
  } else if (part.size() > 1 && part[0] == '0') {
    base = 8;
    part.remove_prefix(1);
  }
  if (part.empty() && base != 16) return std::nullopt;
  std::uint64_t value = 0;
  for (char c : part) {
    const unsigned digit = DigitValue(c);
    if (digit >= base) return std::nullopt;
    value = value * base + digit;
    if (value > UINT32_MAX) return std::nullopt;
  }
  return static_cast<std::uint32_t>(value);
}

}  // namespace

std::optional<boost::asio::ip::address_v4> ParseNumericIpv4(std::string_view text) {
  std::array<std::uint32_t, kMaxParts> parts{};
  std::size_t count = 0;
  for (std::size_t start = 0;; ++count) {
    const std::size_t dot = text.find('.', start);
    if (count == kMaxParts) return std::nullopt;
    const auto part = ParsePart(text.substr(start, dot == std::string_view::npos ? dot : dot - start));
    if (!part) return std::nullopt;
    parts[count] = *part;
    if (dot == std::string_view::npos) break;
    start = dot + 1;
  }
  // Every part but the last is one byte; the last one fills the rest.
  std::uint32_t address = 0;
  for (std::size_t i = 0; i < count; ++i) {
    if (parts[i] > 0xFF) return std::nullopt;
    address |= parts[i] << (24 - 8 * i);
  }
  const std::size_t last_bits = 32 - 8 * count;
  if (last_bits < 32 && parts[count] >> last_bits != 0) return std::nullopt;
  return boost::asio::ip::address_v4(address | parts[count]);
}

}  // namespace quorvan::acl
