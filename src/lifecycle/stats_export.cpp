// The statistics export: the hub's counters, copied into as much of the
// caller's struct as the caller says it has.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "base/traffic_counters.h"
#include "lifecycle/api.h"
#include "quorvan.h"

namespace quorvan {
namespace {

constexpr std::uint32_t kFirstCounterOffset = offsetof(QuorvanStats, bytes_from_clients);
constexpr std::uint32_t kCounterSize = sizeof(std::uint64_t);

QuorvanStats StatsOf(const TrafficTotals& totals) {
  auto total = [&totals](TrafficCounter counter) { return totals[static_cast<std::size_t>(counter)]; };
  QuorvanStats stats{};
  stats.bytes_from_clients = total(TrafficCounter::BytesFromClients);
  stats.bytes_to_clients = total(TrafficCounter::BytesToClients);
  stats.open_tcp_tunnels = total(TrafficCounter::OpenTcpTunnels);
  stats.open_http_connections = total(TrafficCounter::OpenHttpConnections);
  stats.open_udp_associations = total(TrafficCounter::OpenUdpAssociations);
  stats.connections_accepted = total(TrafficCounter::ConnectionsAccepted);
  stats.upstream_failures = total(TrafficCounter::UpstreamFailures);
  stats.denied_by_rules = total(TrafficCounter::DeniedByRules);
  stats.failed_local_credentials = total(TrafficCounter::FailedLocalCredentials);
  return stats;
}

// Whole members only: half a counter would read as a wrong number.
std::uint32_t FilledSize(std::uint32_t caller_size) {
  const auto own = static_cast<std::uint32_t>(sizeof(QuorvanStats));
  const std::uint32_t counters = (std::min(caller_size, own) - kFirstCounterOffset) / kCounterSize;
  return kFirstCounterOffset + counters * kCounterSize;
}

}  // namespace
}  // namespace quorvan

extern "C" {

// Reading and summing the counters cannot throw, so no catch is needed.
QUORVAN_API int32_t quorvan_get_stats(QuorvanStats* stats) {
  if (stats == nullptr || stats->size < quorvan::kFirstCounterOffset) return QUORVAN_STATS_INVALID_ARGUMENT;
  QuorvanStats filled = quorvan::StatsOf(quorvan::api::ProcessHub().Traffic());
  filled.size = quorvan::FilledSize(stats->size);
  std::memcpy(stats, &filled, filled.size);
  return QUORVAN_STATS_FILLED;
}

}  // extern "C"
