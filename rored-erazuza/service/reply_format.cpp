#include "service/reply_format.h"

#include <algorithm>
#include <string>

namespace trelvis {
namespace {

constexpr std::string_view kBeforeAction = "{\"action\":\"";
constexpr std::string_view kBeforeStatus = "\", \"statusCode\": ";
constexpr std::string_view kAfterStatus = ", \"errorMessage\": \"\", \"connectionStatus\":0 }";
constexpr std::size_t kFixedLength =
    kBeforeAction.size() + kBeforeStatus.size() + 1 + kAfterStatus.size();

void AppendEscaped(std::string& out, unsigned char byte) {
  switch (byte) {
    case '"': out += "\\\""; return;
    case '\\': out += "\\\\"; return;
    case '\b': out += "\\b"; return;
    case '\f': out += "\\f"; return;
    case '\n': out += "\\n"; return;
    case '\r': out += "\\r"; return;
    case '\t': out += "\\t"; return;
    default: break;
  }
  if (byte >= 0x20) {
    out += static_cast<char>(byte);
    return;
  }
  constexpr std::string_view kHex = "0123456789abcdef";
  out += "\\u00";
  out += kHex[byte >> 4];
  out += kHex[byte & 0x0F];
}

bool IsUtf8Continuation(unsigned char byte) { return (byte & 0xC0) == 0x80; }

std::string EscapeJsonText(std::string_view text, std::size_t limit) {
  std::string out;
  std::size_t lastCharacterStart = 0;
  for (const char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    if (!IsUtf8Continuation(byte)) lastCharacterStart = out.size();
    AppendEscaped(out, byte);
    if (out.size() > limit) {
      out.resize(lastCharacterStart);
      break;
    }
  }
  return out;
}

}  // namespace

std::size_t FormatReply(std::string_view action, std::int32_t result, std::span<char> reply) {
  const std::size_t room = reply.size() > kFixedLength ? reply.size() - kFixedLength : 0;
  std::string line(kBeforeAction);
  line += EscapeJsonText(action, room);
  line += kBeforeStatus;
  line += result == 0 ? '0' : '1';
  line += kAfterStatus;
  const std::size_t length = std::min(line.size(), reply.size());
  std::copy_n(line.begin(), length, reply.begin());
  return length;
}

}  // namespace trelvis
