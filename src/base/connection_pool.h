// The worker threads of a run: one single-threaded io_context per thread.
// Each new connection is placed on the next context in turn and stays there,
// so every handler of a connection runs on the thread that polls its sockets:
// no hand-over between threads, and no strand needed for a relay's two
// directions.
#pragma once

#include <atomic>
#include <cstddef>
#include <memory>
#include <thread>
#include <vector>

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>

namespace quorvan {

class ConnectionPool {
 public:
  explicit ConnectionPool(std::size_t thread_count);
  ConnectionPool(const ConnectionPool&) = delete;
  ConnectionPool& operator=(const ConnectionPool&) = delete;
  ~ConnectionPool();

  boost::asio::any_io_executor NextExecutor();

  // Lets each thread end once its context has no work left; Join waits for
  // that, or for Stop, which makes the threads leave at once.
  void ReleaseWork();
  void Stop();
  void Join();

  // Stops and joins the threads, then destroys every pending handler, which
  // ends the connection tasks and closes their sockets. Idempotent.
  void Shutdown();

 private:
  using WorkGuard = boost::asio::executor_work_guard<boost::asio::io_context::executor_type>;

  std::vector<std::unique_ptr<boost::asio::io_context>> contexts_;
  std::vector<WorkGuard> work_;
  std::vector<std::thread> threads_;
  std::atomic<std::size_t> next_{0};
};

// One thread per available processor.
std::size_t DefaultWorkerCount();

}  // namespace quorvan
