#include "routing/journal_recovery.h"

#include <string>

#include "common/debug_output.h"
#include "common/text.h"
#include "routing/journal_store.h"
#include "routing/route_journal_format.h"
#include "routing/routing_platform.h"

namespace trelvis {

void UndoJournalLeftBehind(RoutingPlatform& platform, JournalStore& store) {
  const auto text = store.Read(kMaxJournalBytes);
  if (!text) return;
  const std::string journal = "route journal " + store.Location();
  WriteDebugLine(journal + " left by a run that ended without a reset: undoing its routes");
  const JournalReading reading = ReadJournalText(*text);
  for (const std::string& problem : reading.problems) {
    WriteDebugLine(journal + " is damaged: " += problem);
  }
  for (const JournalEntry& entry : reading.entries) {
    std::int32_t result = -1;
    try {
      result = platform.RunCommand(entry.program, entry.arguments);
    } catch (...) {
      // The next delete is tried all the same.
    }
    WriteDebugLine("undo: " + Utf16ToUtf8(entry.program) + " " + Utf16ToUtf8(entry.arguments) +
                   ": result " + std::to_string(result));
  }
  if (reading.problems.empty()) {
    store.Remove();
    return;
  }
  const std::string aside = store.SetAside();
  if (!aside.empty()) {
    WriteDebugLine(journal + " set aside as " + aside);
  } else {
    WriteDebugLine(journal + " cannot be set aside; removed");
    store.Remove();
  }
}

}  // namespace trelvis
