// Bytes read from a stream but not yet parsed. Fixed capacity, no heap: every
// handshake message, up to an RFC 1929 request of 513 bytes, fits in it with
// room for what follows.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

namespace quorvan::socks5 {

class MessageBuffer {
 public:
  static constexpr std::size_t kCapacity = 1024;

  // Read but not consumed: the start of the next message, or data a client
  // sent right behind its handshake, which belongs to the relay.
  std::span<const std::uint8_t> Remaining() const { return {bytes_.data() + begin_, end_ - begin_}; }

  void Consume(std::size_t count) { begin_ += count; }

  // Moves the remaining bytes to the front and returns the free room behind them.
  std::span<std::uint8_t> PrepareWrite();

  void Commit(std::size_t count) { end_ += count; }

 private:
  std::array<std::uint8_t, kCapacity> bytes_{};
  std::size_t begin_ = 0;
  std::size_t end_ = 0;
};

}  // namespace quorvan::socks5
