// UTF-8 decoding by the rules of RFC 3629: shortest forms only, no surrogates,
// nothing above U+10FFFF. Header-only, so that both deliverables use the same
// rules without linking each other.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace zeq {

struct Utf8Step {
  char32_t code_point = 0;
  std::size_t length = 1;  // bytes taken; an invalid lead or sequence takes one
  bool valid = false;
};

// The code point at the start of a non-empty `text`.
constexpr Utf8Step DecodeUtf8Step(std::string_view text) {
  const auto lead = static_cast<unsigned char>(text[0]);
  if (lead < 0x80) return {lead, 1, true};
  std::size_t length = 0;
  char32_t code_point = 0;
  char32_t shortest = 0;
  if ((lead & 0xE0) == 0xC0) {
    length = 2, code_point = lead & 0x1Fu, shortest = 0x80;
  } else if ((lead & 0xF0) == 0xE0) {
    length = 3, code_point = lead & 0x0Fu, shortest = 0x800;
  } else if ((lead & 0xF8) == 0xF0) {
    length = 4, code_point = lead & 0x07u, shortest = 0x10000;
  } else {
    return {};
  }
  if (text.size() < length) return {};
  for (std::size_t k = 1; k < length; ++k) {
    const auto continuation = static_cast<unsigned char>(text[k]);
    if ((continuation & 0xC0) != 0x80) return {};
    code_point = (code_point << 6) | (continuation & 0x3Fu);
  }
  if (code_point < shortest || code_point > 0x10FFFF || (code_point >= 0xD800 && code_point <= 0xDFFF)) return {};
  return {code_point, length, true};
}

constexpr bool IsValidUtf8(std::string_view text) {
  while (!text.empty()) {
    const Utf8Step step = DecodeUtf8Step(text);
    if (!step.valid) return false;
    text.remove_prefix(step.length);
  }
  return true;
}

}  // namespace zeq
