/*
 * Makes a random GUID from 16 bytes of the kernel's random source and prints it in lower-case hex.
 */
#include <sys/random.h>

#include <fmt/format.h>
#include <array>
#include <cstdint>

#include "service/guid_text.h"

namespace trelvis {

std::string NewGuidText() {
  std::array<std::uint8_t, 16> b{};
  // An error (-1) and a short read both give the empty text.
  if (getrandom(b.data(), b.size(), 0) != static_cast<ssize_t>(b.size())) return {};
  b[6] = static_cast<std::uint8_t>((b[6] & 0x0F) | 0x40);  // version 4, as CoCreateGuid makes
  // Sets the variant's top bits to 10: 0xFF becomes 0xBF.
  b[8] = static_cast<std::uint8_t>((b[8] & 0x3F) | 0x80);
  return fmt::format(
      "{:02x}{:02x}{:02x}{:02x}-{:02x}{:02x}-{:02x}{:02x}-{:02x}{:02x}-"
      "{:02x}{:02x}{:02x}{:02x}{:02x}{:02x}",
      b[0], b[1], b[2], b[3], b[4], b[5], b[6], b[7], b[8], b[9], b[10], b[11], b[12], b[13], b[14],
      b[15]);
}

}  // namespace trelvis
