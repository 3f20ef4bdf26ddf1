// The client side of RFC 1929 towards an upstream server that asks for a
// username and password: the greeting that offers it, the sub-negotiation
// request out and its status in. Plain values, no I/O.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

#include <boost/system/result.hpp>

#include "socks5/fixed_bytes.h"
#include "socks5/protocol.h"

namespace quorvan::socks5 {

// 05 02 00 02: NO AUTHENTICATION REQUIRED and USERNAME/PASSWORD; the server
// picks.
std::array<std::uint8_t, 4> EncodeUsernamePasswordGreeting();

using UsernamePasswordRequestBytes = FixedBytes<kMaxUsernamePasswordRequestSize>;

// Error::CredentialTooLong when either text is over kMaxCredentialSize bytes. Empty texts
// are sent as they are: some servers accept an empty password.
boost::system::result<UsernamePasswordRequestBytes> EncodeUsernamePasswordRequest(std::string_view username,
                                                                                  std::string_view password);

// Parses VER STATUS (VER X'01'); any status is parsed, X'00' is success.
// Returns the bytes consumed or need_more.
boost::system::result<std::size_t> ParseUsernamePasswordStatus(std::span<const std::uint8_t> bytes,
                                                               std::uint8_t& status);

}  // namespace quorvan::socks5
