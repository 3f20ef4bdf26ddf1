/*
 * Converts text between UTF-8 and UTF-16 and fits UTF-16 into fixed fields. The way to UTF-16 is
 * strict: one bad sequence rejects the whole text. The way to UTF-8 substitutes what it cannot
 * encode and goes on. NextUtf8Sequence does not share the decoder used for UTF-16; it has its own
 * table of lead bytes and also measures ill-formed sequences.
 */
#include "common/text.h"

#include <algorithm>

#include "utf8/utf8_decode.h"

namespace trelvis {
namespace {

bool IsHighSurrogate(char16_t unit) { return unit >= 0xD800 && unit <= 0xDBFF; }
bool IsLowSurrogate(char16_t unit) { return unit >= 0xDC00 && unit <= 0xDFFF; }

// Expects a code point up to 0x10FFFF that is no surrogate and does not check it; Utf16ToUtf8
// sorts surrogates out first. U+20AC, for example, takes the three-byte branch and becomes E2 82
// AC.
void AppendUtf8(std::string& out, char32_t cp) {
  if (cp < 0x80) {
    out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    out += static_cast<char>(0xC0 | (cp >> 6));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    out += static_cast<char>(0xE0 | (cp >> 12));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (cp >> 18));
    out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  }
}

// The bytes after a lead byte: how many, and the range of the first one.
struct Utf8Tail {
  std::size_t count;
  unsigned char firstLow;
  unsigned char firstHigh;
};

// The test for 0xED has to precede the range 0xE1 to 0xEF that contains it, or encoded surrogates
// would pass. Continuation bytes, 0xC0, 0xC1 and everything above 0xF4 cannot lead and give
// nullopt.
std::optional<Utf8Tail> TailOfLead(unsigned char lead) {
  if (lead >= 0xC2 && lead <= 0xDF) return Utf8Tail{1, 0x80, 0xBF};
  if (lead == 0xE0) return Utf8Tail{2, 0xA0, 0xBF};  // no overlong forms
  if (lead == 0xED) return Utf8Tail{2, 0x80, 0x9F};  // no surrogates
  if (lead >= 0xE1 && lead <= 0xEF) return Utf8Tail{2, 0x80, 0xBF};
  if (lead == 0xF0) return Utf8Tail{3, 0x90, 0xBF};
  if (lead == 0xF4) return Utf8Tail{3, 0x80, 0x8F};  // nothing past U+10FFFF
  if (lead >= 0xF1 && lead <= 0xF3) return Utf8Tail{3, 0x80, 0xBF};
  return std::nullopt;
}

}  // namespace

Utf8Sequence NextUtf8Sequence(std::string_view text) {
  const auto lead = static_cast<unsigned char>(text.front());
  if (lead < 0x80) return {1, true};
  const std::optional<Utf8Tail> tail = TailOfLead(lead);
  if (!tail) return {1, false};
  // On each pass k bytes have been accepted, so an early return reports just the good start: E2 82
  // 41 gives length 2, invalid. Only the first byte after the lead has a narrowed range.
  for (std::size_t k = 1; k <= tail->count; ++k) {
    if (k >= text.size()) return {k, false};
    const auto byte = static_cast<unsigned char>(text[k]);
    const unsigned char low = k == 1 ? tail->firstLow : 0x80;
    const unsigned char high = k == 1 ? tail->firstHigh : 0xBF;
    if (byte < low || byte > high) return {k, false};
  }
  return {tail->count + 1, true};
}

std::optional<std::u16string> Utf8ToUtf16(std::string_view utf8) {
  std::u16string out;
  out.reserve(utf8.size());
  while (!utf8.empty()) {
    const zeq::Utf8Step step = zeq::DecodeUtf8Step(utf8);
    if (!step.valid) return std::nullopt;
    char32_t cp = step.code_point;
    if (cp >= 0x10000) {
      // U+1F600 leaves 0xF600 here; its upper ten bits 0x3D give D83D and its lower ten bits 0x200
      // give DE00.
      cp -= 0x10000;
      out += static_cast<char16_t>(0xD800 + (cp >> 10));
      out += static_cast<char16_t>(0xDC00 + (cp & 0x3FF));
    } else {
      out += static_cast<char16_t>(cp);
    }
    utf8.remove_prefix(step.length);
  }
  return out;
}

std::string Utf16ToUtf8(std::u16string_view utf16) {
  std::string out;
  out.reserve(utf16.size());
  for (std::size_t i = 0; i < utf16.size(); ++i) {
    const char16_t unit = utf16[i];
    if (IsHighSurrogate(unit) && i + 1 < utf16.size() && IsLowSurrogate(utf16[i + 1])) {
      const char32_t cp = 0x10000 + ((static_cast<char32_t>(unit) - 0xD800) << 10) +
                          (static_cast<char32_t>(utf16[i + 1]) - 0xDC00);
      AppendUtf8(out, cp);
      // Skips the low surrogate, which was consumed together with the high one.
      ++i;
    } else if (IsHighSurrogate(unit) || IsLowSurrogate(unit)) {
      AppendUtf8(out, 0xFFFD);
    } else {
      AppendUtf8(out, unit);
    }
  }
  return out;
}

std::u16string_view CutOnCharacterBoundary(std::u16string_view text, std::size_t maxUnits) {
  if (text.size() <= maxUnits) return text;
  std::size_t n = maxUnits;
  // A high surrogate at the end of the cut would lose its partner, so it goes too: with a limit of
  // 3, two letters and a pair are cut to 2 units.
  if (n > 0 && IsHighSurrogate(text[n - 1])) --n;
  return text.substr(0, n);
}

bool CopyToField(char16_t* field, std::size_t capacity, std::u16string_view text) {
  // No terminator fits, and capacity - 1 below would wrap around.
  if (capacity == 0) return text.empty();
  const std::u16string_view kept = CutOnCharacterBoundary(text, capacity - 1);
  std::copy(kept.begin(), kept.end(), field);
  // Clears the whole rest of the field, not just one terminator, so no earlier, longer text stays
  // behind.
  std::fill(field + kept.size(), field + capacity, u'\0');
  return kept.size() == text.size();
}

}  // namespace trelvis
