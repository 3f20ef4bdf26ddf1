#include "routing/route_journal.h"

#include <algorithm>

#include "common/debug_output.h"
#include "common/text.h"

namespace trelvis {
namespace {

std::string CommandText(std::u16string_view program, std::u16string_view arguments) {
  return Utf16ToUtf8(program) + ' ' + Utf16ToUtf8(arguments);
}

}  // namespace

bool RouteJournal::BeforeCommand(std::u16string_view program, std::u16string_view arguments) {
  if (IsJournalEntry(program, arguments)) return true;
  const auto undo = UndoOfCommand(program, arguments);
  if (!undo) {
    WriteDebugLine("route command not run: the route journal has no undo for it: " +
                   CommandText(program, arguments));
    return false;
  }
  const std::lock_guard lock(lock_);
  if (std::find(entries_.begin(), entries_.end(), *undo) != entries_.end()) return true;
  if (entries_.size() == kMaxJournalEntries) {
    WriteDebugLine("route command not run: the route journal is full: " +
                   CommandText(program, arguments));
    return false;
  }
  entries_.push_back(*undo);
  if (Store()) return true;
  entries_.pop_back();
  WriteDebugLine("route command not run: the route journal " + store_.Location() +
                 " could not be written: " + CommandText(program, arguments));
  return false;
}

void RouteJournal::AfterCommand(std::u16string_view program, std::u16string_view arguments,
                                std::int32_t result) {
  if (result != 0) return;
  const std::lock_guard lock(lock_);
  const JournalEntry done{std::u16string(program), std::u16string(arguments)};
  const auto entry = std::find(entries_.begin(), entries_.end(), done);
  if (entry == entries_.end()) return;
  entries_.erase(entry);
  // A stale entry only repeats a delete at the next start.
  Store();
}

void RouteJournal::Clear() {
  const std::lock_guard lock(lock_);
  entries_.clear();
  store_.Remove();
}

std::vector<JournalEntry> RouteJournal::Entries() const {
  const std::lock_guard lock(lock_);
  return entries_;
}

bool RouteJournal::Store() {
  if (entries_.empty()) {
    store_.Remove();
    return true;
  }
  return store_.Replace(JournalText(entries_));
}

}  // namespace trelvis
