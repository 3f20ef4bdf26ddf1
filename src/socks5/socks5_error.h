// Errors of the SOCKS5 codec. message() is the text that reaches the log.
#pragma once

#include <type_traits>

#include <boost/system/error_category.hpp>
#include <boost/system/error_code.hpp>

namespace quorvan::socks5 {

enum class Error {
  // The bytes so far are a prefix of a valid message: read more and retry.
  NeedMore = 1,
  BadVersion,
  BadReserved,
  UnknownCommand,
  UnknownAddressType,
  EmptyDomain,
  DomainTooLong,
  // The client offered no method this server accepts.
  NoAcceptableMethod,
  // The server chose a method we did not offer, or X'FF'.
  MethodNotAccepted,
  // Failed reply codes X'01'..X'08', then any code above X'08'.
  ReplyGeneralFailure,
  ReplyNotAllowed,
  ReplyNetworkUnreachable,
  ReplyHostUnreachable,
  ReplyConnectionRefused,
  ReplyTtlExpired,
  ReplyCommandNotSupported,
  ReplyAddressTypeNotSupported,
  ReplyUnknown,
  FragmentNotSupported,
  TruncatedUdpHeader,
  UdpBufferTooSmall,
  // A parser still wanted more bytes when the read buffer was full.
  MessageTooLong,
  // End of stream before a whole message arrived.
  UnexpectedEnd,
  // RFC 1929: a sub-negotiation message whose VER is not X'01'.
  BadUsernamePasswordVersion,
  // RFC 1929: the client's username and password are not the configured ones.
  AuthenticationFailed,
  // RFC 1929: a username or password that its one length byte cannot hold.
  CredentialTooLong,
  // The upstream server answered the username/password with a failure status.
  CredentialsRefused,
  // The upstream server takes none of the methods offered without
  // credentials: it wants a username and password that are not configured.
  CredentialsRequired,
};

// The category of every Error, so that callers can tell a SOCKS5 error apart.
const boost::system::error_category& Category();

boost::system::error_code make_error_code(Error error);

}  // namespace quorvan::socks5

namespace boost::system {
template <>
struct is_error_code_enum<quorvan::socks5::Error> : std::true_type {};
}  // namespace boost::system
