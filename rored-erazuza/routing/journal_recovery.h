// The start-up step: routes that a run which ended without a reset (a crash,
// a kill) left behind are deleted with the reset's delete forms.
#pragma once

namespace trelvis {

class JournalStore;
class RoutingPlatform;

// Runs every valid delete of a journal left in the store, each recorded, and
// removes the journal. A journal that fails its check is set aside with a
// record once its valid deletes have run.
void UndoJournalLeftBehind(RoutingPlatform& platform, JournalStore& store);

// The same for the service's journal in its state directory, on the system.
void UndoSystemJournalLeftBehind();

}  // namespace trelvis
