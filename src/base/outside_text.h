// Text that comes from outside (a client, the configuration) on its way into
// a record or an answer: formatted with its control bytes and invalid UTF-8
// escaped as \xNN, so that no such text can start a line of its own, steer
// a terminal or cut the record short.
#pragma once

#include <string>
#include <string_view>

#include <fmt/format.h>

namespace quorvan {

struct OutsideText {
  std::string_view text;
};

// C0 controls, DEL, the C1 controls and every byte of an invalid UTF-8
// sequence become \xNN (lower-case hex); the rest stays as it is.
std::string EscapedText(std::string_view text);

}  // namespace quorvan

template <>
struct fmt::formatter<quorvan::OutsideText> : fmt::formatter<std::string_view> {
  template <typename FormatContext>
  auto format(const quorvan::OutsideText& outside, FormatContext& context) const {
    return fmt::formatter<std::string_view>::format(quorvan::EscapedText(outside.text), context);
  }
};
