// The pipes the relay splices through. A direction holds one only while
// bytes are in flight; an idle tunnel holds none. Empty pipes go back to a
// small cache of the execution context that relays them (one per worker
// thread) while directions that splice run there; a pipe that still holds
// bytes is closed, never cached.
#pragma once

#include <cstddef>
#include <mutex>
#include <vector>

#include <boost/asio/execution_context.hpp>
#include <boost/system/result.hpp>

namespace quorvan {

struct PipeEnds {
  int read = -1;
  int write = -1;
  std::size_t capacity = 0;
};

class RelayPipeCache final : public boost::asio::execution_context::service {
 public:
  static inline boost::asio::execution_context::id id;

  explicit RelayPipeCache(boost::asio::execution_context& context) : service(context) {}
  ~RelayPipeCache() override;

  // A cached pipe, or a new one; the error when none can be made (EMFILE,
  // ENFILE, ENOMEM).
  boost::system::result<PipeEnds> Take();
  // Caches an empty pipe, or closes it when the cache is full or no
  // direction splices any more.
  void Give(PipeEnds pipe);

  // A direction that splices starts, or ends. When the last one ends, the
  // cached pipes are closed: a worker without tunnels holds no descriptors
  // for them.
  void Join();
  void Leave();

 private:
  void shutdown() override {}

  std::mutex mutex_;
  std::vector<PipeEnds> cached_;
  std::size_t directions_ = 0;
};

void ClosePipe(const PipeEnds& pipe);

// A pipe held for one burst: given back to its cache when empty, closed
// otherwise.
class RelayPipe {
 public:
  RelayPipe(PipeEnds ends, RelayPipeCache& cache) : ends_(ends), cache_(&cache) {}
  ~RelayPipe();
  RelayPipe(const RelayPipe&) = delete;
  RelayPipe& operator=(const RelayPipe&) = delete;

  int ReadEnd() const { return ends_.read; }
  int WriteEnd() const { return ends_.write; }
  std::size_t Capacity() const { return ends_.capacity; }
  std::size_t Held() const { return held_; }
  void Filled(std::size_t n) { held_ += n; }
  void Drained(std::size_t n) { held_ -= n; }

 private:
  PipeEnds ends_;
  RelayPipeCache* cache_;
  std::size_t held_ = 0;
};

}  // namespace quorvan
