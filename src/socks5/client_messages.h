// The client side of RFC 1928, towards an upstream server without credentials:
// greeting and request out, method selection and reply in. Plain values, no I/O.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

#include <boost/system/error_code.hpp>
#include <boost/system/result.hpp>

#include "base/target_address.h"
#include "socks5/fixed_bytes.h"
#include "socks5/protocol.h"
#include "socks5/socks5_error.h"

namespace quorvan::socks5 {

// 05 01 00: one method offered, NO AUTHENTICATION REQUIRED.
std::array<std::uint8_t, 3> EncodeNoAuthGreeting();

// Parses VER METHOD. Whether the method is acceptable is the caller's call:
// anything but kMethodNoAuth after EncodeNoAuthGreeting() is
// Error::MethodNotAccepted.
boost::system::result<std::size_t> ParseMethodSelection(std::span<const std::uint8_t> bytes, std::uint8_t& method);

// VER CMD RSV, then ATYP DST.ADDR DST.PORT.
using RequestBytes = FixedBytes<3 + kMaxAddressSize>;

// A domain is sent unresolved as ATYP 3; an empty one or one over 255 bytes
// is an error. IPv4 is ATYP 1, IPv6 ATYP 4.
boost::system::result<RequestBytes> EncodeRequest(Command command, const TargetAddress& destination);

struct Reply {
  ReplyCode code = ReplyCode::Succeeded;
  TargetAddress bound;
};

// Any reply code is parsed (check it with ReplyError); BND.ADDR may be IPv4,
// IPv6 or a domain name. Returns the bytes consumed or need_more, as the
// server-side parsers do.
boost::system::result<std::size_t> ParseReply(std::span<const std::uint8_t> bytes, Reply& reply);

// Empty for Succeeded, otherwise the error naming the server's reply code.
boost::system::error_code ReplyError(ReplyCode code);

}  // namespace quorvan::socks5
