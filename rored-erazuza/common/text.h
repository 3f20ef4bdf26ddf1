// UTF-16 text in fixed-capacity, zero-terminated fields, and the UTF-8 edge.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace trelvis {

// The UTF-8 sequence at the start of a non-empty text: its length and
// whether it is well-formed. An ill-formed one is its maximal subpart (the
// longest start of a well-formed sequence, at least one byte), the unit that
// U+FFFD replaces.
struct Utf8Sequence {
  std::size_t length;
  bool valid;
};
Utf8Sequence NextUtf8Sequence(std::string_view text);

// Invalid UTF-8 yields nullopt.
std::optional<std::u16string> Utf8ToUtf16(std::string_view utf8);
// Unpaired surrogates become U+FFFD.
std::string Utf16ToUtf8(std::u16string_view utf16);

// Length of a zero-terminated field's text, never past the field.
template <std::size_t N>
std::u16string_view FieldText(const char16_t (&field)[N]) {
  std::size_t n = 0;
  while (n < N && field[n] != 0) ++n;
  return {field, n};
}

// The longest prefix of at most maxUnits units that does not end inside a
// surrogate pair.
std::u16string_view CutOnCharacterBoundary(std::u16string_view text, std::size_t maxUnits);

// Copies text into a field, cut on a character boundary so that the
// terminator fits (a surrogate pair is never split). Returns false when cut.
bool CopyToField(char16_t* field, std::size_t capacity, std::u16string_view text);

template <std::size_t N>
bool CopyToField(char16_t (&field)[N], std::u16string_view text) {
  return CopyToField(field, N, text);
}

}  // namespace trelvis
