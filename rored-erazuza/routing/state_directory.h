// The directory of the service's state (the route journal), where only the
// service's own account and administrators can write. On Windows
// %ProgramData%\zeqTrelvis with a protected access list that gives SYSTEM and
// Administrators full control and nobody else anything; on POSIX a directory
// of mode 0700 owned by the service's user: $TRELVIS_STATE_DIR, else
// zeqTrelvis in the runtime directory, beside the pipe.
#pragma once

#include <filesystem>
#include <optional>

namespace trelvis {

// Creates the directory, or repairs one whose owner or access is wider than
// that; one that cannot be repaired is set aside and made anew. Each repair
// is recorded. nullopt, with a record, when no safe directory can be had.
std::optional<std::filesystem::path> PrepareStateDirectory();

// Takes the directory for this process for as long as it runs, so that a
// second instance neither undoes nor writes the first one's journal. False,
// with a record, when another process holds it.
bool HoldStateDirectory(const std::filesystem::path& directory);

// The directory once prepared and held by this process; nullopt otherwise.
std::optional<std::filesystem::path> OwnStateDirectory();

}  // namespace trelvis
