// RFC 1928 constants shared by the client and server sides.
#pragma once

#include <cstddef>
#include <cstdint>

namespace quorvan::socks5 {

inline constexpr std::uint8_t kVersion = 5;
inline constexpr std::uint8_t kMethodNoAuth = 0x00;
// RFC 1929 username/password, with its sub-negotiation's own version.
inline constexpr std::uint8_t kMethodUsernamePassword = 0x02;
inline constexpr std::uint8_t kUsernamePasswordVersion = 0x01;
inline constexpr std::uint8_t kMethodNoAcceptable = 0xFF;

enum class Command : std::uint8_t { Connect = 1, Bind = 2, UdpAssociate = 3 };

enum class ReplyCode : std::uint8_t {
  Succeeded = 0,
  GeneralFailure = 1,
  NotAllowed = 2,
  NetworkUnreachable = 3,
  HostUnreachable = 4,
  ConnectionRefused = 5,
  TtlExpired = 6,
  CommandNotSupported = 7,
  AddressTypeNotSupported = 8,
};

enum class AddressType : std::uint8_t { Ipv4 = 1, Domain = 3, Ipv6 = 4 };

// ATYP, the longest address (a length byte and 255 name bytes) and the port.
inline constexpr std::size_t kMaxAddressSize = 1 + 1 + 255 + 2;

}  // namespace quorvan::socks5
