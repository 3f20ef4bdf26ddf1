// The text of the route journal: a header line, then one line for each delete
// that undoes a route the service added, as "program arguments" in UTF-8.
// Its contents are checked as strictly as a request: a line counts only when
// it is exactly one of the reset's delete forms, for a prefix of the route
// tables, a proxy address the service would use or a usable TAP name.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace trelvis {

struct JournalEntry {
  std::u16string program;
  std::u16string arguments;
  friend bool operator==(const JournalEntry&, const JournalEntry&) = default;
};

// Far more than the 22 deletes of one configuration.
inline constexpr std::size_t kMaxJournalEntries = 64;
inline constexpr std::size_t kMaxJournalBytes = 16384;

// The delete that undoes a command adding, setting or changing a route;
// nullopt for any other command, and for one whose delete would not be a
// journal entry.
std::optional<JournalEntry> UndoOfCommand(std::u16string_view program,
                                          std::u16string_view arguments);

// Whether the command is one of the reset's delete forms for something the
// service itself adds.
bool IsJournalEntry(std::u16string_view program, std::u16string_view arguments);

std::string JournalText(const std::vector<JournalEntry>& entries);

struct JournalReading {
  std::vector<JournalEntry> entries;  // the valid lines, each once
  std::vector<std::string> problems;  // empty for a journal as the service writes it
};

JournalReading ReadJournalText(std::string_view text);

}  // namespace trelvis
