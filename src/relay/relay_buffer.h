// The relay's data buffers. A direction holds one only while bytes are in
// flight; an idle tunnel holds none. Released buffers stay in a small cache
// of the execution context that relays them (one per worker thread), so a
// busy tunnel does not go through the heap for every burst.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <span>
#include <vector>

#include <boost/asio/execution_context.hpp>

namespace quorvan {

// Sizes are powers of two in [kRelayMinBufferSize, kRelayMaxBufferSize].
inline constexpr std::size_t kRelayMinBufferSize = std::size_t{16} * 1024;
inline constexpr std::size_t kRelayMaxBufferSize = std::size_t{256} * 1024;

// A context's cache lives as long as the context, so buffers that pending
// handlers release while the context shuts down still have a home. (A
// thread_local cache is destroyed in an order mingw's thread exit does not
// keep, which freed buffers twice on Windows.)
class RelayBufferCache final : public boost::asio::execution_context::service {
 public:
  using Bytes = std::unique_ptr<std::uint8_t[]>;

  static inline boost::asio::execution_context::id id;

  explicit RelayBufferCache(boost::asio::execution_context& context) : service(context) {}

  Bytes Take(std::size_t size);
  void Give(Bytes bytes, std::size_t size);

 private:
  void shutdown() override {}

  static constexpr std::size_t kSizeClasses = 5;  // 16, 32, 64, 128, 256 KiB
  std::mutex mutex_;
  std::array<std::vector<Bytes>, kSizeClasses> classes_;
};

class RelayBuffer {
 public:
  // `size` is rounded up to the next allowed size.
  RelayBuffer(std::size_t size, RelayBufferCache& cache);
  ~RelayBuffer();
  RelayBuffer(RelayBuffer&& other) noexcept = default;
  RelayBuffer& operator=(RelayBuffer&& other) noexcept;

  std::span<std::uint8_t> Span() const { return {bytes_.get(), size_}; }
  std::size_t Size() const { return size_; }

 private:
  void Release();

  RelayBufferCache* cache_;
  RelayBufferCache::Bytes bytes_;
  std::size_t size_ = 0;
};

}  // namespace quorvan
