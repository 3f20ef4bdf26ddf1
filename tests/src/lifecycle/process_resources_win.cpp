#include "process_resources.h"

namespace quorvan::test {

// Handle counts under Wine include the emulator's own and drift, so there is
// nothing stable to compare.
std::optional<ProcessResources> CurrentProcessResources() { return std::nullopt; }

}  // namespace quorvan::test
