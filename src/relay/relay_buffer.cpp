#include "relay/relay_buffer.h"

#include <algorithm>
#include <bit>
#include <utility>

namespace quorvan {
namespace {

// Enough for the tunnels of one worker that are busy at the same moment;
// more would only keep memory from the heap.
constexpr std::size_t kCachedPerClass = 4;

std::size_t ClassOf(std::size_t size) {
  return static_cast<std::size_t>(std::countr_zero(size) - std::countr_zero(kRelayMinBufferSize));
}

std::size_t RoundedSize(std::size_t size) {
  return std::bit_ceil(std::clamp(size, kRelayMinBufferSize, kRelayMaxBufferSize));
}

}  // namespace

static_assert(kRelayMinBufferSize << 4 == kRelayMaxBufferSize, "five size classes");

RelayBufferCache::Bytes RelayBufferCache::Take(std::size_t size) {
  {
    const std::lock_guard lock(mutex_);
    auto& cached = classes_[ClassOf(size)];
    if (!cached.empty()) {
      Bytes bytes = std::move(cached.back());
      cached.pop_back();
      return bytes;
    }
  }
  return std::make_unique_for_overwrite<std::uint8_t[]>(size);
}

void RelayBufferCache::Give(Bytes bytes, std::size_t size) {
  const std::lock_guard lock(mutex_);
  auto& cached = classes_[ClassOf(size)];
  if (cached.size() < kCachedPerClass) cached.push_back(std::move(bytes));
}

RelayBuffer::RelayBuffer(std::size_t size, RelayBufferCache& cache)
    : cache_(&cache), bytes_(cache.Take(RoundedSize(size))), size_(RoundedSize(size)) {}

RelayBuffer::~RelayBuffer() { Release(); }

RelayBuffer& RelayBuffer::operator=(RelayBuffer&& other) noexcept {
  if (this != &other) {
    Release();
    cache_ = other.cache_;
    bytes_ = std::move(other.bytes_);
    size_ = std::exchange(other.size_, 0);
  }
  return *this;
}

void RelayBuffer::Release() {
  if (bytes_) cache_->Give(std::move(bytes_), size_);
}

}  // namespace quorvan
