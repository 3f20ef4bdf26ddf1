#include "socks5/socks5_error.h"

#include "base/enum_error_category.h"

namespace quorvan::socks5 {
namespace {

const char* Describe(Error error) {
  switch (error) {
    case Error::NeedMore: return "incomplete SOCKS5 message";
    case Error::BadVersion: return "unsupported SOCKS version";
    case Error::BadReserved: return "non-zero reserved field in SOCKS5 message";
    case Error::UnknownCommand: return "unknown SOCKS5 command";
    case Error::UnknownAddressType: return "unknown SOCKS5 address type";
    case Error::EmptyDomain: return "empty domain name in SOCKS5 address";
    case Error::DomainTooLong: return "domain name longer than 255 bytes";
    case Error::NoAcceptableMethod: return "No available handshake method provided by client";
    case Error::MethodNotAccepted: return "SOCKS5 server chose an authentication method that was not offered";
    case Error::ReplyGeneralFailure: return "SOCKS5 server replied: general failure";
    case Error::ReplyNotAllowed: return "SOCKS5 server replied: connection not allowed by ruleset";
    case Error::ReplyNetworkUnreachable: return "SOCKS5 server replied: network unreachable";
    case Error::ReplyHostUnreachable: return "SOCKS5 server replied: host unreachable";
    case Error::ReplyConnectionRefused: return "SOCKS5 server replied: connection refused";
    case Error::ReplyTtlExpired: return "SOCKS5 server replied: TTL expired";
    case Error::ReplyCommandNotSupported: return "SOCKS5 server replied: command not supported";
    case Error::ReplyAddressTypeNotSupported: return "SOCKS5 server replied: address type not supported";
    case Error::ReplyUnknown: return "SOCKS5 server replied with an unknown reply code";
    case Error::FragmentNotSupported: return "[UDP] packet fragment is not supported";
    case Error::TruncatedUdpHeader: return "truncated SOCKS5 UDP header";
    case Error::UdpBufferTooSmall: return "buffer too small for the SOCKS5 UDP header";
    case Error::MessageTooLong: return "SOCKS5 message too long for the read buffer";
    case Error::UnexpectedEnd: return "connection closed before a whole SOCKS5 message arrived";
    case Error::BadUsernamePasswordVersion: return "unsupported SOCKS5 username/password negotiation version";
    case Error::AuthenticationFailed: return "SOCKS5 client authentication failed: wrong username or password";
    case Error::CredentialTooLong: return "SOCKS5 username or password longer than 255 bytes";
    case Error::CredentialsRefused: return "upstream SOCKS5 server refused the username/password";
    case Error::CredentialsRequired: return "the upstream SOCKS5 server requires a username and password";
  }
  return nullptr;
}

}  // namespace

const boost::system::error_category& Category() {
  // The static is built once, on the first call, even when threads race for it. Boost.System tells
  // categories without an id apart by address, so a second instance could make equal errors
  // compare unequal.
  static const EnumErrorCategory<Error> category("quorvan.socks5", Describe, "unknown SOCKS5 error");
  return category;
}

// The enum starts at 1 because the value 0 conventionally means success in an error_code;
// BadVersion, for example, travels as 2.
boost::system::error_code make_error_code(Error error) { return {static_cast<int>(error), Category()}; }

}  // namespace quorvan::socks5
