// Case-insensitive comparison of ASCII protocol tokens (schemes, codings,
// expectations, host names). Beast's iequals reads one byte past the end of
// its arguments when their cases differ, so it is not used.
#pragma once

#include <algorithm>
#include <string_view>

namespace quorvan {

constexpr char AsciiToLower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

constexpr bool EqualsIgnoringAsciiCase(std::string_view a, std::string_view b) {
  return std::equal(a.begin(), a.end(), b.begin(), b.end(),
                    [](char x, char y) { return AsciiToLower(x) == AsciiToLower(y); });
}

}  // namespace quorvan
