#include "listen/connection_pool.h"

#include <algorithm>
#include <exception>
#include <utility>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/steady_timer.hpp>

#include "base/exception_error.h"
#include "base/log.h"

namespace quorvan {
namespace {

// An exception leaving a worker thread would end the client's process; a
// handler that throws is recorded instead, and the context runs on.
void RunWorker(boost::asio::io_context& context, TrafficCounters* traffic) {
  CountOnThisThreadInto(traffic);
  for (;;) {
    try {
      context.run();
      return;
    } catch (...) {
      LogCaughtException(log::kApiTarget, "connection task");
    }
  }
}

// A context opens its event loop's descriptors (epoll, eventfd, timerfd on
// Linux) with its first socket or timer. Opening them here makes a process
// short of descriptors fail the run's start, instead of ending the run at a
// worker's first connection, long after the port was announced.
void OpenEventLoop(boost::asio::io_context& context) {
  const boost::asio::ip::tcp::socket socket(context);
  const boost::asio::steady_timer timer(context);
}

}  // namespace

ConnectionPool::ConnectionPool(std::size_t thread_count)
    : traffic_(std::make_shared<RunTraffic>(std::max<std::size_t>(1, thread_count))) {
  const std::size_t count = traffic_->Blocks();
  workers_.reserve(count);
  work_.reserve(count);
  threads_.reserve(count);
  for (std::size_t i = 0; i < count; ++i) {
    workers_.push_back(std::make_unique<Worker>());
    OpenEventLoop(workers_.back()->context_);
    workers_.back()->traffic_ = &traffic_->Block(i);
    work_.push_back(boost::asio::make_work_guard(workers_.back()->context_));
  }
  try {
    for (auto& worker : workers_) {
      threads_.emplace_back([&context = worker->context_, traffic = worker->traffic_] { RunWorker(context, traffic); });
    }
  } catch (...) {
    Shutdown();
    throw;
  }
}

ConnectionPool::~ConnectionPool() { Shutdown(); }

ConnectionPool::Placement::Placement(Worker& worker) : worker_(&worker) {
  worker_->connections_.fetch_add(1, std::memory_order_relaxed);
}

ConnectionPool::Placement::Placement(Placement&& other) noexcept : worker_(std::exchange(other.worker_, nullptr)) {}

ConnectionPool::Placement& ConnectionPool::Placement::operator=(Placement&& other) noexcept {
  if (this != &other) {
    Release();
    worker_ = std::exchange(other.worker_, nullptr);
  }
  return *this;
}

ConnectionPool::Placement::~Placement() { Release(); }

void ConnectionPool::Placement::Release() noexcept {
  if (worker_) worker_->connections_.fetch_sub(1, std::memory_order_relaxed);
  worker_ = nullptr;
}

// Counts read while connections come and go are only a hint, and a choice
// made on a stale one costs nothing but balance.
ConnectionPool::Worker& ConnectionPool::LeastLoaded() {
  Worker* least = workers_.front().get();
  std::size_t fewest = least->connections_.load(std::memory_order_relaxed);
  for (auto& worker : workers_) {
    const std::size_t connections = worker->connections_.load(std::memory_order_relaxed);
    if (connections < fewest) {
      least = worker.get();
      fewest = connections;
    }
  }
  return *least;
}

void ConnectionPool::ReleaseWork() { work_.clear(); }

void ConnectionPool::Stop() {
  for (auto& worker : workers_) worker->context_.stop();
}

void ConnectionPool::Join() {
  for (auto& thread : threads_) {
    if (thread.joinable()) thread.join();
  }
}

void ConnectionPool::Shutdown() {
  ReleaseWork();
  Stop();
  Join();
  threads_.clear();
  // A connection lives on one context, so destroying the contexts one after
  // the other never leaves a handler pointing into a context already gone.
  workers_.clear();
}

void SpawnConnectionTask(const boost::asio::any_io_executor& executor, boost::asio::awaitable<void> task,
                         ConnectionPool::Placement placement) {
  // The handler holds the placement: it goes when the task has ended, or
  // with the task when its context is destroyed first.
  boost::asio::co_spawn(executor, std::move(task), [placement = std::move(placement)](const std::exception_ptr&) {});
}

std::size_t DefaultWorkerCount() { return std::max(1u, std::thread::hardware_concurrency()); }

}  // namespace quorvan
