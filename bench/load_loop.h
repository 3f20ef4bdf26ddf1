// Concurrent load with a budget: client threads take operations one at a
// time until the time is up or the count is spent, whichever comes first.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>

namespace zeq::bench {

class LoadBudget {
 public:
  LoadBudget(std::chrono::steady_clock::duration time, std::uint64_t max_operations);

  // True when the caller may start one more operation.
  bool Take();
  // Makes every later Take() fail, so that the other clients wind down.
  void Exhaust() { exhausted_ = true; }
  std::uint64_t Taken() const { return taken_; }

 private:
  std::chrono::steady_clock::time_point deadline_;
  std::uint64_t max_operations_;
  std::atomic<std::uint64_t> taken_{0};
  std::atomic<bool> exhausted_{false};
};

struct LoadResult {
  std::uint64_t operations = 0;
  double seconds = 0;
  double PerSecond() const { return seconds > 0 ? static_cast<double>(operations) / seconds : 0; }
};

// Runs `client(budget)` on `clients` threads at once; each runs operations
// while budget.Take() allows and finishes the one it took. The first
// exception of any client ends the load and is rethrown here.
LoadResult RunLoad(unsigned clients, std::chrono::steady_clock::duration time, std::uint64_t max_operations,
                   const std::function<void(LoadBudget&)>& client);

}  // namespace zeq::bench
