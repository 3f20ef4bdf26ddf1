/*
 * Builds the client's greeting and username/password request, and reads the two-byte status that
 * answers the request. Each function works on bytes alone, so the caller does the sending and
 * receiving.
 */
#include "socks5/username_password_client.h"

#include <algorithm>

#include "socks5/protocol.h"
#include "socks5/socks5_error.h"

namespace quorvan::socks5 {
namespace {

// LEN TEXT at the start of `out`; returns the bytes written.
std::size_t WriteCountedText(std::string_view text, std::span<std::uint8_t> out) {
  out[0] = static_cast<std::uint8_t>(text.size());
  std::copy(text.begin(), text.end(), out.begin() + 1);
  return 1 + text.size();
}

}  // namespace

std::array<std::uint8_t, 4> EncodeUsernamePasswordGreeting() {
  return {kVersion, 2, kMethodNoAuth, kMethodUsernamePassword};
}

boost::system::result<UsernamePasswordRequestBytes> EncodeUsernamePasswordRequest(std::string_view username,
                                                                                  std::string_view password) {
  // A length of 256 would wrap to 0 in the length byte. The limit also keeps the request within
  // its 513 bytes, which WriteCountedText does not check.
  if (username.size() > kMaxCredentialSize || password.size() > kMaxCredentialSize) return Error::CredentialTooLong;
  UsernamePasswordRequestBytes request;
  auto out = request.Unused();
  out[0] = kUsernamePasswordVersion;
  // `size` doubles as the offset of the next field: with "user" and "pw" it goes 1, 6, 9.
  std::size_t size = 1;
  size += WriteCountedText(username, out.subspan(size));
  size += WriteCountedText(password, out.subspan(size));
  request.Commit(size);
  return request;
}

boost::system::result<std::size_t> ParseUsernamePasswordStatus(std::span<const std::uint8_t> bytes,
                                                               std::uint8_t& status) {
  if (bytes.empty()) return Error::NeedMore;
  // Judged on the first byte alone, so a wrong version is reported without waiting for the status.
  if (bytes[0] != kUsernamePasswordVersion) return Error::BadUsernamePasswordVersion;
  if (bytes.size() < 2) return Error::NeedMore;
  status = bytes[1];
  return 2;
}

}  // namespace quorvan::socks5
