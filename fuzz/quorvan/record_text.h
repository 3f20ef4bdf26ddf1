// The property every record shares, whatever a client or the configuration
// sent: valid UTF-8 with no control character, so that no outside text can
// write a line of its own, steer a terminal or cut the record short.
#pragma once

#include <string_view>

#include "fuzz_input.h"
#include "utf8/utf8_decode.h"

namespace quorvan::fuzz {

// Written apart from the escaping it checks: C0, DEL and C1 are controls.
inline bool IsRecordText(std::string_view text) {
  while (!text.empty()) {
    const zeq::Utf8Step step = zeq::DecodeUtf8Step(text);
    const char32_t c = step.code_point;
    if (!step.valid || c < 0x20 || (c >= 0x7F && c <= 0x9F)) return false;
    text.remove_prefix(step.length);
  }
  return true;
}

inline void RequireRecordText(std::string_view text) {
  Require(IsRecordText(text), "a record text is valid UTF-8 without control characters");
}

}  // namespace quorvan::fuzz
