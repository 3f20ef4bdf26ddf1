// The threads of the connections being served, kept so that a stop can end
// the connections and wait for their threads before the process goes.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <list>
#include <memory>
#include <mutex>
#include <thread>
#include <utility>

#include "service/pipe_port.h"

namespace trelvis {

class ClientThreads : public std::enable_shared_from_this<ClientThreads> {
 public:
  // Threads still running then are left to the process's end.
  ~ClientThreads();

  // Runs serve on a thread of its own that serves the connection; throws
  // std::system_error when no thread can be started.
  template <typename Serve>
  void Start(std::shared_ptr<PipeConnection> connection, Serve serve) {
    const std::lock_guard lock(mutex_);
    const auto entry = entries_.insert(entries_.end(), Entry{{}, std::move(connection), false});
    try {
      entry->thread =
          std::thread([self = shared_from_this(), entry, serve = std::move(serve)]() mutable {
            serve();
            self->MarkEnded(entry);
          });
    } catch (...) {
      entries_.erase(entry);
      throw;
    }
  }

  // Joins the threads whose connections have ended.
  void JoinEnded();

  // Shuts every connection down and waits up to bound for their threads;
  // the number of threads still running after it.
  std::size_t EndAll(std::chrono::milliseconds bound);

 private:
  struct Entry {
    std::thread thread;
    std::shared_ptr<PipeConnection> connection;  // reset once served
    bool ended;
  };
  using Entries = std::list<Entry>;

  void MarkEnded(Entries::iterator entry);
  // Caller holds mutex_.
  Entries TakeEnded();

  std::mutex mutex_;
  std::condition_variable changed_;
  Entries entries_;
};

}  // namespace trelvis
