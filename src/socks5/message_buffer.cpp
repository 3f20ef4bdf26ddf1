/*
 * Reclaims the room of consumed bytes before a read, which makes spans taken earlier from
 * Remaining() stale.
 */
#include "socks5/message_buffer.h"

#include <algorithm>

namespace quorvan::socks5 {

std::span<std::uint8_t> MessageBuffer::PrepareWrite() {
  if (begin_ > 0) {
    std::copy(bytes_.data() + begin_, bytes_.data() + end_, bytes_.data());
    end_ -= begin_;
    begin_ = 0;
  }
  return std::span<std::uint8_t>(bytes_).subspan(end_);
}

}  // namespace quorvan::socks5
