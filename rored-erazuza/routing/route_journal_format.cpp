#include "routing/route_journal_format.h"

#include <algorithm>
#include <array>
#include <cstdint>

#include "common/text.h"
#include "common/text_format.h"
#include "netinfo/ipv4_text.h"
#include "routing/proxy_address.h"
#include "routing/route_commands.h"
#include "routing/route_tables.h"
#include "routing/tap_name.h"

namespace trelvis {
namespace {

constexpr std::string_view kHeader = "zeqTrelvis route journal 1\n";

using Fields = std::vector<std::u16string_view>;

bool IsDigit(char16_t c) { return c >= u'0' && c <= u'9'; }

// The value of a %d at the start of the text, with its length, as the
// formatter prints a 32-bit number: a sign only for a negative one, no
// leading zero.
struct Decimal {
  std::size_t length = 0;
  std::int32_t value = 0;
};

Decimal DecimalAt(std::u16string_view text) {
  const bool negative = text.starts_with(u'-');
  std::size_t n = negative ? 1 : 0;
  std::int64_t value = 0;
  for (; n < text.size() && IsDigit(text[n]) && n < 12; ++n) value = value * 10 + (text[n] - u'0');
  const std::size_t digits = n - (negative ? 1 : 0);
  const bool leadingZero = digits > 0 && text[n - digits] == u'0' && (digits > 1 || negative);
  if (negative) value = -value;
  if (digits == 0 || leadingZero || value < INT32_MIN || value > INT32_MAX) return {};
  return {n, static_cast<std::int32_t>(value)};
}

// The fields of a text made by the form's program and format, or nullopt.
// A %s field runs up to the format's next literal character and never holds
// a space, since none of the service's fields does.
std::optional<Fields> FieldsOf(const CommandForm& form, std::u16string_view program,
                               std::u16string_view text) {
  if (program != form.program) return std::nullopt;
  const std::u16string_view format = form.format;
  Fields fields;
  std::size_t t = 0;
  for (std::size_t f = 0; f < format.size(); ++f) {
    if (format[f] != u'%') {
      if (t >= text.size() || text[t] != format[f]) return std::nullopt;
      ++t;
      continue;
    }
    const char16_t kind = format[++f];
    std::size_t length = 0;
    if (kind == u'd') {
      length = DecimalAt(text.substr(t)).length;
    } else {
      const char16_t end = f + 1 < format.size() ? format[f + 1] : u' ';
      while (t + length < text.size() && text[t + length] != end && text[t + length] != u' ') {
        ++length;
      }
    }
    if (length == 0) return std::nullopt;
    fields.push_back(text.substr(t, length));
    t += length;
  }
  if (t != text.size()) return std::nullopt;
  return fields;
}

template <std::size_t N>
bool IsOneOf(std::u16string_view prefix, const std::array<std::u16string_view, N>& table) {
  return std::find(table.begin(), table.end(), prefix) != table.end();
}

// A route delete names a special network or the proxy's host route.
bool IsDeletableDestination(std::u16string_view destination) {
  if (IsOneOf(destination, reservedNetworks)) return true;
  const auto address = ParseDottedIpv4(destination);
  return address && DottedText(*address) == destination && UnusableProxyKind(*address).empty();
}

}  // namespace

bool IsJournalEntry(std::u16string_view program, std::u16string_view arguments) {
  if (const auto fields = FieldsOf(kDeleteSplitRoute, program, arguments)) {
    return IsOneOf((*fields)[0], splitDefaultRoutes) && IsUsableTapName((*fields)[1]);
  }
  if (const auto fields = FieldsOf(kDeleteIpv6Route, program, arguments)) {
    return IsOneOf((*fields)[0], ipv6CapturedRoutes);
  }
  if (const auto fields = FieldsOf(kDeleteRoute, program, arguments)) {
    return IsDeletableDestination((*fields)[0]);
  }
  return false;
}

namespace {

std::optional<JournalEntry> Delete(const CommandForm& form, std::initializer_list<FormatArg> args) {
  JournalEntry entry{std::u16string(form.program), FormatText(form.format, args)};
  if (!IsJournalEntry(entry.program, entry.arguments)) return std::nullopt;
  return entry;
}

}  // namespace

// Each add form with the delete that undoes it: the prefix and the TAP name
// or IPv6 index, or the destination alone. A text may fit more than one
// form (a proxy's "%s/32" reads as a prefix too); the first whose delete is
// a journal entry counts.
std::optional<JournalEntry> UndoOfCommand(std::u16string_view program,
                                          std::u16string_view arguments) {
  for (const CommandForm* form : {&kAddSplitRoute, &kSetSplitRoute}) {
    const auto fields = FieldsOf(*form, program, arguments);
    if (!fields) continue;
    if (auto entry = Delete(kDeleteSplitRoute, {(*fields)[0], (*fields)[2]})) return entry;
  }
  for (const CommandForm* form : {&kAddIpv6Route, &kSetIpv6Route}) {
    const auto fields = FieldsOf(*form, program, arguments);
    if (!fields) continue;
    if (auto entry = Delete(kDeleteIpv6Route, {(*fields)[0], DecimalAt((*fields)[1]).value})) {
      return entry;
    }
  }
  for (const CommandForm* form : {&kChangeRoute, &kAddProxyHostRoute, &kAddNetworkRoute}) {
    const auto fields = FieldsOf(*form, program, arguments);
    if (!fields) continue;
    if (auto entry = Delete(kDeleteRoute, {(*fields)[0]})) return entry;
  }
  return std::nullopt;
}

std::string JournalText(const std::vector<JournalEntry>& entries) {
  std::string text(kHeader);
  for (const JournalEntry& entry : entries) {
    text += Utf16ToUtf8(entry.program) + ' ' + Utf16ToUtf8(entry.arguments) + '\n';
  }
  return text;
}

JournalReading ReadJournalText(std::string_view text) {
  JournalReading reading;
  auto problem = [&](std::string what) { reading.problems.push_back(std::move(what)); };
  if (text.size() > kMaxJournalBytes) {
    problem("larger than " + std::to_string(kMaxJournalBytes) + " bytes");
    return reading;
  }
  if (!text.starts_with(kHeader)) {
    problem("no journal header");
    return reading;
  }
  text.remove_prefix(kHeader.size());
  for (std::size_t number = 2; !text.empty(); ++number) {
    const std::size_t end = text.find('\n');
    const std::string label = "line " + std::to_string(number);
    if (end == text.npos) {
      // A cut line may read as another address: 192.0.2.1 of 192.0.2.10.
      problem(label + " is cut off");
      break;
    }
    const auto line = Utf8ToUtf16(text.substr(0, end));
    text.remove_prefix(end + 1);
    const std::size_t space = line ? line->find(u' ') : std::u16string::npos;
    const std::u16string_view view = line ? std::u16string_view(*line) : std::u16string_view();
    if (space == view.npos || !IsJournalEntry(view.substr(0, space), view.substr(space + 1))) {
      problem(label + " is no delete the service writes");
      continue;
    }
    JournalEntry entry{std::u16string(view.substr(0, space)),
                       std::u16string(view.substr(space + 1))};
    if (std::find(reading.entries.begin(), reading.entries.end(), entry) != reading.entries.end()) {
      problem(label + " repeats an earlier line");
      continue;
    }
    if (reading.entries.size() == kMaxJournalEntries) {
      problem("more than " + std::to_string(kMaxJournalEntries) + " entries");
      break;
    }
    reading.entries.push_back(std::move(entry));
  }
  return reading;
}

}  // namespace trelvis
