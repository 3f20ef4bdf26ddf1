#include "service/client_threads.h"

#include <algorithm>

namespace trelvis {

ClientThreads::~ClientThreads() {
  for (Entry& entry : entries_) {
    if (entry.thread.joinable()) entry.thread.detach();
  }
}

void ClientThreads::MarkEnded(Entries::iterator entry) {
  const std::lock_guard lock(mutex_);
  entry->connection.reset();
  entry->ended = true;
  changed_.notify_all();
}

ClientThreads::Entries ClientThreads::TakeEnded() {
  Entries ended;
  for (auto entry = entries_.begin(); entry != entries_.end();) {
    const auto next = std::next(entry);
    if (entry->ended) ended.splice(ended.end(), entries_, entry);
    entry = next;
  }
  return ended;
}

void ClientThreads::JoinEnded() {
  Entries ended;
  {
    const std::lock_guard lock(mutex_);
    ended = TakeEnded();
  }
  // Each has marked its end and only leaves its thread now.
  for (Entry& entry : ended) entry.thread.join();
}

std::size_t ClientThreads::EndAll(std::chrono::milliseconds bound) {
  std::size_t running = 0;
  Entries ended;
  {
    std::unique_lock lock(mutex_);
    for (const Entry& entry : entries_) {
      if (entry.connection) entry.connection->Shutdown();
    }
    changed_.wait_for(lock, bound, [this] {
      return std::all_of(entries_.begin(), entries_.end(),
                         [](const Entry& entry) { return entry.ended; });
    });
    ended = TakeEnded();
    running = entries_.size();
  }
  for (Entry& entry : ended) entry.thread.join();
  return running;
}

}  // namespace trelvis
