// The server side of RFC 1929, the username/password sub-negotiation that
// follows the selection of method X'02': the client's request in, the status
// out. Plain values, no I/O.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

#include <boost/system/result.hpp>

#include "socks5/protocol.h"
#include "socks5/socks5_error.h"

namespace quorvan::socks5 {

struct UsernamePasswordRequest {
  std::string username;
  std::string password;
};

// Returns the bytes consumed, Error::NeedMore for a prefix, or
// Error::BadUsernamePasswordVersion when VER is not X'01'. Empty fields are parsed too:
// they simply never match. Writes `request` only on success.
boost::system::result<std::size_t> ParseUsernamePasswordRequest(std::span<const std::uint8_t> bytes,
                                                                UsernamePasswordRequest& request);

// VER STATUS: X'00' for success; X'01' for failure, after which the server
// closes the connection.
std::array<std::uint8_t, 2> EncodeUsernamePasswordStatus(bool success);

}  // namespace quorvan::socks5
