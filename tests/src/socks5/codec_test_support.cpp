/*
 * Helpers shared by the codec tests: they build domain addresses of a given length, turn parser
 * results into comparable text, and check that cut-off messages ask for more.
 */
#include "codec_test_support.h"

#include <gtest/gtest.h>

#include "socks5/socks5_error.h"

namespace quorvan::socks5::codec_test {

// Type, length, name and port: a length of 255 gives 259 bytes. The length must not exceed 255, as
// it is stored in one byte.
Bytes DomainAddressBytes(std::size_t length, std::uint16_t port) {
  Bytes bytes(2 + length + 2, 'a');
  bytes[0] = 0x03;
  bytes[1] = static_cast<std::uint8_t>(length);
  bytes[2 + length] = static_cast<std::uint8_t>(port >> 8);
  bytes[3 + length] = static_cast<std::uint8_t>(port & 0xFF);
  return bytes;
}

std::string CaseLabel(std::size_t index, const char* name) { return "case " + std::to_string(index) + ": " + name; }

std::string Describe(const boost::system::result<std::size_t>& result) {
  if (result) return "consumed " + std::to_string(*result);
  return "error: " + result.error().message();
}

void ExpectNeedMoreForEveryPrefix(const Bytes& message, const Parser& parse) {
  const std::string need_more = Describe(make_error_code(Error::NeedMore));
  // Starts at the empty prefix and stops one byte short of the message, so 10 bytes give the
  // lengths 0 to 9.
  for (std::size_t length = 0; length < message.size(); ++length) {
    SCOPED_TRACE("prefix of " + std::to_string(length) + " bytes");
    // A copy of exactly this length, so that AddressSanitizer sees any read past it.
    const Bytes prefix(message.begin(), message.begin() + static_cast<std::ptrdiff_t>(length));
    EXPECT_EQ(Describe(parse(prefix)), need_more);
  }
}

}  // namespace quorvan::socks5::codec_test
