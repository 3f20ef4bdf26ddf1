// A small encoded message held inline, so that encoding never allocates.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

namespace quorvan::socks5 {

template <std::size_t Capacity>
class FixedBytes {
 public:
  const std::uint8_t* data() const { return bytes_.data(); }
  std::size_t size() const { return size_; }
  const std::uint8_t* begin() const { return bytes_.data(); }
  const std::uint8_t* end() const { return bytes_.data() + size_; }
  std::span<const std::uint8_t> Span() const { return {bytes_.data(), size_}; }

  // Room the encoder may fill; Commit() then records how much it wrote.
  std::span<std::uint8_t> Unused() { return std::span<std::uint8_t>(bytes_).subspan(size_); }
  void Commit(std::size_t count) { size_ += count; }

 private:
  std::array<std::uint8_t, Capacity> bytes_{};
  std::size_t size_ = 0;
};

}  // namespace quorvan::socks5
