/*
 * Parses the client's username/password request and encodes the verdict. The parser first finds
 * where both fields end and only then copies them, so it can be called again from the start as
 * more bytes arrive; comparing the credentials is left to the caller.
 */
#include "socks5/username_password_server.h"

namespace quorvan::socks5 {
namespace {

// The length-prefixed field at `offset`: its end, or NeedMore.
boost::system::result<std::size_t> FieldEnd(std::span<const std::uint8_t> bytes, std::size_t offset) {
  if (bytes.size() <= offset) return Error::NeedMore;
  // The end of one field is the offset of the next length byte. For 01 03 "bob" 02 "pw", the
  // username ends at 1 + 1 + 3 = 5 and the password at 5 + 1 + 2 = 8.
  const std::size_t end = offset + 1 + bytes[offset];
  if (bytes.size() < end) return Error::NeedMore;
  return end;
}

// `offset` and `end` must come from a successful FieldEnd; a zero length gives an empty string.
std::string FieldText(std::span<const std::uint8_t> bytes, std::size_t offset, std::size_t end) {
  return std::string(bytes.begin() + static_cast<std::ptrdiff_t>(offset + 1),
                     bytes.begin() + static_cast<std::ptrdiff_t>(end));
}

}  // namespace

boost::system::result<std::size_t> ParseUsernamePasswordRequest(std::span<const std::uint8_t> bytes,
                                                                UsernamePasswordRequest& request) {
  if (bytes.empty()) return Error::NeedMore;
  if (bytes[0] != kUsernamePasswordVersion) return Error::BadUsernamePasswordVersion;
  const auto username_end = FieldEnd(bytes, 1);
  if (!username_end) return username_end.error();
  const auto password_end = FieldEnd(bytes, *username_end);
  if (!password_end) return password_end.error();
  request.username = FieldText(bytes, 1, *username_end);
  request.password = FieldText(bytes, *username_end, *password_end);
  return *password_end;
}

std::array<std::uint8_t, 2> EncodeUsernamePasswordStatus(bool success) {
  return {kUsernamePasswordVersion, static_cast<std::uint8_t>(success ? 0x00 : 0x01)};
}

}  // namespace quorvan::socks5
