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

// Both lengths are one byte on the wire: a domain name (RFC 1928) and each
// of a username and a password (RFC 1929).
inline constexpr std::size_t kMaxDomainSize = 255;
inline constexpr std::size_t kMaxCredentialSize = 255;

// ATYP, the longest address (a length byte and the longest name) and the port.
inline constexpr std::size_t kMaxAddressSize = 1 + 1 + kMaxDomainSize + 2;

// VER ULEN UNAME PLEN PASSWD, each text at its longest.
inline constexpr std::size_t kMaxUsernamePasswordRequestSize = 1 + 1 + kMaxCredentialSize + 1 + kMaxCredentialSize;

}  // namespace quorvan::socks5
