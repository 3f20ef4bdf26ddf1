/*
 * Builds UTF-16 text from a small printf-like format that knows %s, %d, %x and %%. Arguments carry
 * their own type, so %s and %d behave alike and print text or a number, whichever was passed. A
 * conversion that is unknown or has no argument left is copied as it stands, and surplus arguments
 * are ignored. The length limit is applied last, to the finished text.
 */
#include "common/text_format.h"

#include "common/text.h"

namespace trelvis {
namespace {

void AppendNumber(std::u16string& out, std::uint64_t magnitude, bool negative, unsigned base) {
  // The largest 64-bit value has 20 decimal digits, so 24 are enough for the bases used here, 10
  // and 16. Base 2 would need 64.
  char16_t digits[24];
  std::size_t n = 0;
  // Runs at least once, so zero prints as 0. Digits come out lowest first and are appended in
  // reverse below.
  do {
    const auto digit = static_cast<unsigned>(magnitude % base);
    digits[n++] = static_cast<char16_t>(digit < 10 ? u'0' + digit : u'a' + (digit - 10));
    magnitude /= base;
  } while (magnitude != 0);
  if (negative) out += u'-';
  while (n > 0) out += digits[--n];
}

void AppendDecimal(std::u16string& out, const FormatArg& arg) {
  const auto& value = arg.value();
  if (const auto* text = std::get_if<std::u16string_view>(&value)) {
    out += *text;
  } else if (const auto* signedNumber = std::get_if<std::int64_t>(&value)) {
    const bool negative = *signedNumber < 0;
    // Negating in unsigned arithmetic keeps INT64_MIN representable.
    const auto magnitude = negative ? 0 - static_cast<std::uint64_t>(*signedNumber)
                                    : static_cast<std::uint64_t>(*signedNumber);
    AppendNumber(out, magnitude, negative, 10);
  } else {
    AppendNumber(out, std::get<std::uint64_t>(value), false, 10);
  }
}

// printf's %x of a 32-bit int: negative values show their two's complement.
void AppendHex(std::u16string& out, const FormatArg& arg) {
  const auto& value = arg.value();
  if (const auto* signedNumber = std::get_if<std::int64_t>(&value)) {
    // Keeps the low 32 bits, so -1 prints as ffffffff; unsigned arguments print all 64 bits.
    AppendNumber(out, static_cast<std::uint32_t>(*signedNumber), false, 16);
  } else if (const auto* unsignedNumber = std::get_if<std::uint64_t>(&value)) {
    AppendNumber(out, *unsignedNumber, false, 16);
  } else {
    out += std::get<std::u16string_view>(value);
  }
}

}  // namespace

std::u16string FormatText(std::u16string_view format, std::initializer_list<FormatArg> args,
                          std::size_t maxUnits) {
  std::u16string out;
  auto nextArg = args.begin();
  for (std::size_t i = 0; i < format.size(); ++i) {
    const char16_t unit = format[i];
    // A percent sign at the very end has no conversion after it and is copied as text.
    if (unit != u'%' || i + 1 == format.size()) {
      out += unit;
      continue;
    }
    const char16_t conversion = format[++i];
    if (conversion == u'%') {
      out += u'%';
    } else if ((conversion == u's' || conversion == u'd' || conversion == u'x') &&
               nextArg != args.end()) {
      if (conversion == u'x') {
        AppendHex(out, *nextArg++);
      } else {
        AppendDecimal(out, *nextArg++);
      }
    } else {
      out += unit;
      out += conversion;
    }
  }
  out.resize(CutOnCharacterBoundary(out, maxUnits).size());
  return out;
}

}  // namespace trelvis
