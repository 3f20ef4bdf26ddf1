#include "base/traffic_counters.h"

namespace quorvan {
namespace {

thread_local TrafficCounters* this_thread_block = nullptr;

}  // namespace

RunTraffic::RunTraffic(std::size_t blocks) : count_(blocks), blocks_(std::make_unique<TrafficCounters[]>(blocks)) {}

TrafficTotals RunTraffic::Totals() const noexcept {
  TrafficTotals totals{};
  for (std::size_t block = 0; block < count_; ++block) {
    for (std::size_t i = 0; i < kTrafficCounterCount; ++i) {
      totals[i] += blocks_[block].values[i].load(std::memory_order_relaxed);
    }
  }
  return totals;
}

void CountOnThisThreadInto(TrafficCounters* block) { this_thread_block = block; }

void Count(TrafficCounter counter, std::uint64_t amount) {
  if (this_thread_block != nullptr) this_thread_block->Add(counter, amount);
}

OpenTrafficCount::OpenTrafficCount(TrafficCounter counter) : block_(this_thread_block), counter_(counter) {
  if (block_ != nullptr) block_->Add(counter_, 1);
}

// The same block went up by one, so its counter never goes below zero.
OpenTrafficCount::~OpenTrafficCount() {
  if (block_ != nullptr) block_->Subtract(counter_, 1);
}

}  // namespace quorvan
