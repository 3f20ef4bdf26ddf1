// A small printf-style formatter for UTF-16 text: wide printf's %s means
// different things in different C runtimes, so the service formats its own.
// %s inserts text, %d an integer in decimal, %x an integer in hex, %% a '%'.
#pragma once

#include <concepts>
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <limits>
#include <string>
#include <string_view>
#include <variant>

namespace trelvis {

class FormatArg {
 public:
  FormatArg(std::u16string_view text) : value_(text) {}
  FormatArg(const std::u16string& text) : value_(std::u16string_view(text)) {}
  FormatArg(const char16_t* text) : value_(std::u16string_view(text)) {}
  template <std::signed_integral T>
  FormatArg(T number) : value_(static_cast<std::int64_t>(number)) {}
  template <std::unsigned_integral T>
  FormatArg(T number) : value_(static_cast<std::uint64_t>(number)) {}

  const std::variant<std::u16string_view, std::int64_t, std::uint64_t>& value() const {
    return value_;
  }

 private:
  std::variant<std::u16string_view, std::int64_t, std::uint64_t> value_;
};

inline constexpr std::size_t kUnboundedText = std::numeric_limits<std::size_t>::max();

// Output longer than maxUnits is cut on a character boundary.
std::u16string FormatText(std::u16string_view format, std::initializer_list<FormatArg> args,
                          std::size_t maxUnits = kUnboundedText);

}  // namespace trelvis
