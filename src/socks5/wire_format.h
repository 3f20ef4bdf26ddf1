// Pieces shared by the messages of this codec: the VER/code/RSV head of
// requests and replies, and the ATYP ADDR PORT address form.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

#include <boost/system/result.hpp>

#include "base/target_address.h"
#include "socks5/socks5_error.h"

namespace quorvan::socks5 {

inline constexpr std::size_t kHeadSize = 3;

// VER, a code byte that `is_valid_code` judges (Error `invalid_code` when it
// refuses), RSV. Returns the code byte.
boost::system::result<std::uint8_t> ParseHead(std::span<const std::uint8_t> bytes, bool (*is_valid_code)(std::uint8_t),
                                              Error invalid_code);

// Writes VER code RSV; `out` holds at least kHeadSize bytes.
void WriteHead(std::uint8_t code, std::span<std::uint8_t> out);

// Parses ATYP ADDR PORT at the start of `bytes`; need_more for a prefix.
boost::system::result<std::size_t> ParseAddress(std::span<const std::uint8_t> bytes, TargetAddress& address);

// Size of ATYP ADDR PORT, or why the address cannot be encoded (a domain that
// is empty or over 255 bytes).
boost::system::result<std::size_t> EncodedAddressSize(const TargetAddress& address);

// Writes ATYP ADDR PORT and returns its size; `out` holds at least
// EncodedAddressSize(address) bytes, which must have succeeded.
std::size_t WriteAddress(const TargetAddress& address, std::span<std::uint8_t> out);

}  // namespace quorvan::socks5
