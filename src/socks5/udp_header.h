// The SOCKS5 UDP request header of RFC 1928 section 7:
// RSV(2) FRAG ATYP DST.ADDR DST.PORT, followed by the payload.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

#include <boost/system/result.hpp>

#include "base/target_address.h"
#include "socks5/protocol.h"
#include "socks5/socks5_error.h"

namespace quorvan::socks5 {

inline constexpr std::size_t kMaxUdpHeaderSize = 2 + 1 + kMaxAddressSize;

struct UdpHeader {
  std::uint8_t fragment = 0;
  TargetAddress destination;
};

// Returns the header length; the payload follows it. A datagram is whole, so
// a short one is Error::TruncatedUdpHeader, never need_more. RSV must be
// 0 0. The fragment number is reported, not judged.
boost::system::result<std::size_t> ParseUdpHeader(std::span<const std::uint8_t> datagram, UdpHeader& header);

// Writes the header with FRAG 0 at the start of `out` and returns its length;
// Error::UdpBufferTooSmall when `out` cannot hold it.
boost::system::result<std::size_t> EncodeUdpHeader(const TargetAddress& destination, std::span<std::uint8_t> out);

}  // namespace quorvan::socks5
