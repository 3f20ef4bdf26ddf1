#include "base/connection_pool.h"

#include <algorithm>

#include "base/exception_error.h"
#include "base/log.h"

namespace quorvan {
namespace {

// An exception leaving a worker thread would end the client's process; a
// handler that throws is recorded instead, and the context runs on.
void RunWorker(boost::asio::io_context& context) {
  for (;;) {
    try {
      context.run();
      return;
    } catch (...) {
      LogCaughtException(log::kApiTarget, "connection task");
    }
  }
}

}  // namespace

ConnectionPool::ConnectionPool(std::size_t thread_count) {
  const std::size_t count = std::max<std::size_t>(1, thread_count);
  contexts_.reserve(count);
  work_.reserve(count);
  threads_.reserve(count);
  for (std::size_t i = 0; i < count; ++i) {
    contexts_.push_back(std::make_unique<boost::asio::io_context>(1));
    work_.push_back(boost::asio::make_work_guard(*contexts_.back()));
  }
  try {
    for (auto& context : contexts_) threads_.emplace_back([&context] { RunWorker(*context); });
  } catch (...) {
    Shutdown();
    throw;
  }
}

ConnectionPool::~ConnectionPool() { Shutdown(); }

boost::asio::any_io_executor ConnectionPool::NextExecutor() {
  const std::size_t index = next_.fetch_add(1, std::memory_order_relaxed) % contexts_.size();
  return contexts_[index]->get_executor();
}

void ConnectionPool::ReleaseWork() { work_.clear(); }

void ConnectionPool::Stop() {
  for (auto& context : contexts_) context->stop();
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
  contexts_.clear();
}

std::size_t DefaultWorkerCount() { return std::max(1u, std::thread::hardware_concurrency()); }

}  // namespace quorvan
