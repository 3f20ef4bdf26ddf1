#include "routing/previous_default_route.h"

namespace trelvis {
namespace {

template <typename Eligible>
std::optional<ForwardRow> LowestMetricRoute(const std::vector<ForwardRow>& rows,
                                            std::uint32_t tapIfIndex, Eligible eligible) {
  const ForwardRow* best = nullptr;
  for (const auto& row : rows) {
    if (row.destination != Ipv4Bytes{} || row.ifIndex == tapIfIndex || !eligible(row)) continue;
    if (best == nullptr || row.metric < best->metric) best = &row;
  }
  if (best == nullptr) return std::nullopt;
  return *best;
}

}  // namespace

std::optional<ForwardRow> PreviousDefaultRoute(const std::vector<ForwardRow>& rows,
                                               std::uint32_t tapIfIndex) {
  return LowestMetricRoute(rows, tapIfIndex, [](const ForwardRow&) { return true; });
}

std::optional<ForwardRow> BestDefaultRoute(const std::vector<ForwardRow>& rows,
                                           std::uint32_t tapIfIndex) {
  return LowestMetricRoute(rows, tapIfIndex,
                           [](const ForwardRow& row) { return row.mask == Ipv4Bytes{}; });
}

}  // namespace trelvis
