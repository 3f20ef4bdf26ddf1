/*
 * Builds a one-line JSON reply around an action name supplied by the client. The fixed parts are
 * measured first, and the action is escaped one UTF-8 sequence at a time into the room they leave.
 * The closing parts therefore still fit after a long action is cut.
 */
#include "service/reply_format.h"

#include <algorithm>
#include <string>

#include "common/text.h"

namespace trelvis {
namespace {

constexpr std::string_view kBeforeAction = "{\"action\":\"";
constexpr std::string_view kBeforeStatus = "\", \"statusCode\": ";
constexpr std::string_view kAfterStatus = ", \"errorMessage\": \"\", \"connectionStatus\":0 }";
// The 1 is the status digit: 11 + 17 + 1 + 44 = 73 bytes, so a 512-byte reply leaves 439 for the
// escaped action.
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

// Each ill-formed UTF-8 sequence becomes one U+FFFD, so that the line stays
// valid JSON whatever bytes the client sent. Stops before the character that
// would pass the limit.
std::string EscapeJsonText(std::string_view text, std::size_t limit) {
  std::string out;
  while (!text.empty()) {
    const Utf8Sequence sequence = NextUtf8Sequence(text);
    std::string character;
    if (!sequence.valid) {
      character = "\\ufffd";
    } else if (sequence.length == 1) {
      AppendEscaped(character, static_cast<unsigned char>(text.front()));
    } else {
      character = text.substr(0, sequence.length);
    }
    // The limit counts escaped bytes: with 438 of 439 used, a quote needs two and ends the text,
    // so no escape is split.
    if (out.size() + character.size() > limit) break;
    out += character;
    text.remove_prefix(sequence.length);
  }
  return out;
}

}  // namespace

std::size_t FormatReply(std::string_view action, std::int32_t result, std::span<char> reply) {
  const std::size_t room = reply.size() > kFixedLength ? reply.size() - kFixedLength : 0;
  std::string line(kBeforeAction);
  line += EscapeJsonText(action, room);
  line += kBeforeStatus;
  // Any non-zero result becomes 1, which keeps the status to the single byte counted in
  // kFixedLength.
  line += result == 0 ? '0' : '1';
  line += kAfterStatus;
  const std::size_t length = std::min(line.size(), reply.size());
  std::copy_n(line.begin(), length, reply.begin());
  return length;
}

}  // namespace trelvis
