/*
 * Runs a client function on several threads that share one budget of time and operations. RunLoad
 * hands every thread the same LoadBudget, waits for all of them, and turns the budget's count and
 * the elapsed time into the result.
 */
#include "load_loop.h"

#include <exception>
#include <mutex>
#include <thread>
#include <vector>

namespace zeq::bench {

LoadBudget::LoadBudget(std::chrono::steady_clock::duration time, std::uint64_t max_operations)
    : deadline_(std::chrono::steady_clock::now() + time), max_operations_(max_operations) {}

bool LoadBudget::Take() {
  if (exhausted_ || std::chrono::steady_clock::now() >= deadline_) return false;
  if (taken_.fetch_add(1) < max_operations_) return true;
  // Gives the refused claim back, so that Taken() settles at the operations granted: with a
  // maximum of 100, the 101st claim reads 100, fails and restores 100.
  taken_.fetch_sub(1);
  return false;
}

LoadResult RunLoad(unsigned clients, std::chrono::steady_clock::duration time, std::uint64_t max_operations,
                   const std::function<void(LoadBudget&)>& client) {
  LoadBudget budget(time, max_operations);
  std::mutex failure_mutex;
  std::exception_ptr failure;
  const auto start = std::chrono::steady_clock::now();
  {
    // The jthreads join at the end of this block, so the elapsed time includes the last operation
    // and `failure` can then be read without the lock.
    std::vector<std::jthread> threads;
    for (unsigned i = 0; i < clients; ++i) {
      threads.emplace_back([&] {
        try {
          client(budget);
        } catch (...) {
          budget.Exhaust();
          const std::lock_guard lock(failure_mutex);
          if (!failure) failure = std::current_exception();
        }
      });
    }
  }
  const std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - start;
  if (failure) std::rethrow_exception(failure);
  return {.operations = budget.Taken(), .seconds = elapsed.count()};
}

}  // namespace zeq::bench
