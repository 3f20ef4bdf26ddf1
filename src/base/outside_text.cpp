#include "base/outside_text.h"

#include <iterator>

#include "utf8/utf8_decode.h"

namespace quorvan {
namespace {

bool IsControl(char32_t code_point) { return code_point < 0x20 || (code_point >= 0x7F && code_point <= 0x9F); }

void AppendEscaped(std::string& out, std::string_view bytes) {
  for (const char byte : bytes) {
    fmt::format_to(std::back_inserter(out), "\\x{:02x}", static_cast<unsigned char>(byte));
  }
}

}  // namespace

std::string EscapedText(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  while (!text.empty()) {
    const zeq::Utf8Step step = zeq::DecodeUtf8Step(text);
    const std::string_view taken = text.substr(0, step.length);
    if (!step.valid || IsControl(step.code_point)) {
      AppendEscaped(out, taken);
    } else {
      out += taken;
    }
    text.remove_prefix(step.length);
  }
  return out;
}

}  // namespace quorvan
