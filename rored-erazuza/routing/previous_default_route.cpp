/*
 * Picks the default route to fall back on in one pass over the forward table.
 */
#include "routing/previous_default_route.h"

namespace trelvis {

std::optional<ForwardRow> PreviousDefaultRoute(const std::vector<ForwardRow>& rows,
                                               std::uint32_t tapIfIndex) {
  const ForwardRow* best = nullptr;
  for (const auto& row : rows) {
    if (row.destination != Ipv4Bytes{} || row.ifIndex == tapIfIndex) continue;
    // With metrics 25, 10, 10 the second row wins.
    if (best == nullptr || row.metric < best->metric) best = &row;
  }
  if (best == nullptr) return std::nullopt;
  // Returns a copy, which outlives rows.
  return *best;
}

}  // namespace trelvis
