// What the service has applied: the delete that undoes each route it added,
// kept in the store before the adding command runs, so that a run that ends
// without a reset can be undone at the next start.
#pragma once

#include <cstdint>
#include <mutex>
#include <string_view>
#include <vector>

#include "routing/journal_store.h"
#include "routing/route_journal_format.h"

namespace trelvis {

class RouteJournal {
 public:
  explicit RouteJournal(JournalStore& store) : store_(store) {}

  // Before a route command runs. False when it must not run: it is no form
  // the journal knows, or the delete that undoes it cannot be recorded.
  bool BeforeCommand(std::u16string_view program, std::u16string_view arguments);
  // A delete that succeeded takes its entry out.
  void AfterCommand(std::u16string_view program, std::u16string_view arguments,
                    std::int32_t result);
  // Nothing the service added stands any more: the journal goes.
  void Clear();

  std::vector<JournalEntry> Entries() const;

 private:
  bool Store();

  JournalStore& store_;
  mutable std::mutex lock_;
  std::vector<JournalEntry> entries_;
};

}  // namespace trelvis
