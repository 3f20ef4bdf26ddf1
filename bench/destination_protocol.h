// The loopback TCP destination's protocol. The first byte a client sends
// picks the mode:
//   kEchoMode   every byte, the mode byte included, comes back;
//   kSinkMode   bytes are counted until end of stream, then the count goes
//               back as 8 bytes, big-endian;
//   kSourceMode bytes flow to the client until it sends one more byte (or
//               ends its stream), then the destination ends its stream.
#pragma once

#include <cstdint>

namespace zeq::bench {

inline constexpr std::uint8_t kEchoMode = 'e';
inline constexpr std::uint8_t kSinkMode = 's';
inline constexpr std::uint8_t kSourceMode = 'd';

}  // namespace zeq::bench
