// The relay's data buffers. A direction holds one only while bytes are in
// flight; an idle tunnel holds none. Released buffers stay in a small cache
// of the releasing thread, so a busy tunnel does not go through the heap for
// every burst.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>

namespace quorvan {

// Sizes are powers of two in [kRelayMinBufferSize, kRelayMaxBufferSize].
inline constexpr std::size_t kRelayMinBufferSize = 16 * 1024;
inline constexpr std::size_t kRelayMaxBufferSize = 256 * 1024;

class RelayBuffer {
 public:
  // `size` is rounded up to the next allowed size.
  explicit RelayBuffer(std::size_t size);
  ~RelayBuffer();
  RelayBuffer(RelayBuffer&& other) noexcept = default;
  RelayBuffer& operator=(RelayBuffer&& other) noexcept;

  std::span<std::uint8_t> Span() const { return {bytes_.get(), size_}; }
  std::size_t Size() const { return size_; }

 private:
  void Release();

  std::unique_ptr<std::uint8_t[]> bytes_;
  std::size_t size_ = 0;
};

}  // namespace quorvan
