#include "upstream/relay_buffer.h"

#include <algorithm>
#include <array>
#include <bit>
#include <utility>
#include <vector>

namespace quorvan {
namespace {

constexpr std::size_t kSizeClasses = std::countr_zero(kRelayMaxBufferSize) - std::countr_zero(kRelayMinBufferSize) + 1;
// Enough for the tunnels of one worker that are busy at the same moment;
// more would only keep memory from the heap.
constexpr std::size_t kCachedPerClass = 4;

std::size_t ClassSize(std::size_t size_class) { return kRelayMinBufferSize << size_class; }

std::size_t ClassOf(std::size_t size) {
  const std::size_t rounded = std::bit_ceil(std::clamp(size, kRelayMinBufferSize, kRelayMaxBufferSize));
  return static_cast<std::size_t>(std::countr_zero(rounded) - std::countr_zero(kRelayMinBufferSize));
}

// Trivially destructible, so it can still be read while the thread's cache is
// being destroyed: buffers released after that go back to the heap.
thread_local bool cache_alive = false;

struct Cache {
  Cache() { cache_alive = true; }
  ~Cache() { cache_alive = false; }
  std::array<std::vector<std::unique_ptr<std::uint8_t[]>>, kSizeClasses> classes;
};

Cache& ThreadCache() {
  thread_local Cache cache;
  return cache;
}

}  // namespace

RelayBuffer::RelayBuffer(std::size_t size) : size_(ClassSize(ClassOf(size))) {
  auto& cached = ThreadCache().classes[ClassOf(size_)];
  if (cached.empty()) {
    bytes_ = std::make_unique_for_overwrite<std::uint8_t[]>(size_);
    return;
  }
  bytes_ = std::move(cached.back());
  cached.pop_back();
}

RelayBuffer::~RelayBuffer() { Release(); }

RelayBuffer& RelayBuffer::operator=(RelayBuffer&& other) noexcept {
  if (this != &other) {
    Release();
    bytes_ = std::move(other.bytes_);
    size_ = std::exchange(other.size_, 0);
  }
  return *this;
}

void RelayBuffer::Release() {
  if (!bytes_ || !cache_alive) return;
  auto& cached = ThreadCache().classes[ClassOf(size_)];
  if (cached.size() < kCachedPerClass) cached.push_back(std::move(bytes_));
  bytes_.reset();
}

}  // namespace quorvan
