// The worker threads of a run: one single-threaded io_context per thread.
// Each new connection is placed on the context that carries the fewest and
// stays there, so every handler of a connection runs on the thread that polls
// its sockets: no hand-over between threads, and no strand needed for a
// relay's two directions.
#pragma once

#include <atomic>
#include <cstddef>
#include <memory>
#include <thread>
#include <vector>

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/awaitable.hpp>
#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>

#include "base/traffic_counters.h"

namespace quorvan {

class ConnectionPool {
 public:
  // Opens every worker's event loop before any thread starts; throws when the
  // process has not the descriptors (or threads) for them.
  explicit ConnectionPool(std::size_t thread_count);
  ConnectionPool(const ConnectionPool&) = delete;
  ConnectionPool& operator=(const ConnectionPool&) = delete;
  ~ConnectionPool();

  // One thread's context, and how many connections live on it.
  class Worker {
   public:
    boost::asio::any_io_executor Executor() { return context_.get_executor(); }
    // The counters of the connections it serves.
    TrafficCounters& Traffic() { return *traffic_; }

   private:
    friend class ConnectionPool;
    // Declared first, so that it outlives the context: destroying the
    // context ends its connections, and each counts itself off.
    std::atomic<std::size_t> connections_{0};
    TrafficCounters* traffic_ = nullptr;
    boost::asio::io_context context_{1};
  };

  // Counts one connection as its worker's load until destroyed. The worker
  // must outlive it, as it does every connection task on its context.
  class Placement {
   public:
    explicit Placement(Worker& worker);
    Placement(Placement&& other) noexcept;
    Placement& operator=(Placement&& other) noexcept;
    ~Placement();

   private:
    void Release() noexcept;
    Worker* worker_;
  };

  // The worker with the fewest connections; on a tie the first of them, so
  // that a light load stays on threads that are awake and warm, which answer
  // a new connection sooner than one woken from a long sleep.
  Worker& LeastLoaded();

  // Lets each thread end once its context has no work left; Join waits for
  // that, or for Stop, which makes the threads leave at once.
  void ReleaseWork();
  void Stop();
  void Join();

  // Stops and joins the threads, then destroys every pending handler, which
  // ends the connection tasks and closes their sockets. Idempotent.
  void Shutdown();

  // The counters of every worker; they outlive the pool for whoever keeps
  // this.
  std::shared_ptr<const RunTraffic> Traffic() const { return traffic_; }

 private:
  using WorkGuard = boost::asio::executor_work_guard<boost::asio::io_context::executor_type>;

  // Declared first, so that it outlives the workers whose connections count
  // into it as they end.
  std::shared_ptr<RunTraffic> traffic_;
  std::vector<std::unique_ptr<Worker>> workers_;
  std::vector<WorkGuard> work_;
  std::vector<std::thread> threads_;
};

// Runs `task` on `executor` to its end, counted by `placement` meanwhile.
void SpawnConnectionTask(const boost::asio::any_io_executor& executor, boost::asio::awaitable<void> task,
                         ConnectionPool::Placement placement);

// One thread per available processor.
std::size_t DefaultWorkerCount();

}  // namespace quorvan
