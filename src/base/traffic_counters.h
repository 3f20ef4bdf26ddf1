// What a run counts for the client's statistics. Each worker thread has a
// block of counters of its own that only relaxed atomic adds touch, and a
// reader sums the blocks: counting takes no lock and shares no cache line
// between the threads that serve connections.
#pragma once

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>

namespace quorvan {

// In the order of the client's QuorvanStats.
enum class TrafficCounter : std::uint8_t {
  BytesFromClients,
  BytesToClients,
  OpenTcpTunnels,
  OpenHttpConnections,
  OpenUdpAssociations,
  ConnectionsAccepted,
  UpstreamFailures,
  DeniedByRules,
  FailedLocalCredentials,
};
inline constexpr std::size_t kTrafficCounterCount = 9;

using TrafficTotals = std::array<std::uint64_t, kTrafficCounterCount>;

// One worker's block, alone on its cache lines.
struct alignas(64) TrafficCounters {
  void Add(TrafficCounter counter, std::uint64_t amount) {
    values[static_cast<std::size_t>(counter)].fetch_add(amount, std::memory_order_relaxed);
  }
  void Subtract(TrafficCounter counter, std::uint64_t amount) {
    values[static_cast<std::size_t>(counter)].fetch_sub(amount, std::memory_order_relaxed);
  }
  std::array<std::atomic<std::uint64_t>, kTrafficCounterCount> values{};
};

// The blocks of one run. The run and the readers share it, so the run's
// totals stay readable after the run has ended.
class RunTraffic {
 public:
  explicit RunTraffic(std::size_t blocks);
  std::size_t Blocks() const noexcept { return count_; }
  TrafficCounters& Block(std::size_t index) { return blocks_[index]; }
  // Each counter is read on its own: a sum taken while connections come and
  // go is a moment's view, not one consistent snapshot.
  TrafficTotals Totals() const noexcept;

 private:
  std::size_t count_;
  std::unique_ptr<TrafficCounters[]> blocks_;
};

// Sets the block that Count adds to on the calling thread: a worker sets its
// own before it serves a connection. A thread with none counts nothing, so
// code shared with other programs (the relay of a test's upstream server)
// counts only on a run's workers.
void CountOnThisThreadInto(TrafficCounters* block);
void Count(TrafficCounter counter, std::uint64_t amount = 1);

// Holds an open-connection counter up by one while it lives, on the block of
// the thread that made it, whichever thread destroys it.
class OpenTrafficCount {
 public:
  explicit OpenTrafficCount(TrafficCounter counter);
  OpenTrafficCount(const OpenTrafficCount&) = delete;
  OpenTrafficCount& operator=(const OpenTrafficCount&) = delete;
  ~OpenTrafficCount();

 private:
  TrafficCounters* block_;
  TrafficCounter counter_;
};

}  // namespace quorvan
