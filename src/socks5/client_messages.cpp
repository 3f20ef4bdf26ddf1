/*
 * Encodes the greeting and request sent to an upstream SOCKS5 server and parses its two answers.
 * The parsers work on whatever bytes have arrived: they return the size consumed, or an error,
 * NeedMore meaning the same message should be tried again with more bytes.
 */
#include "socks5/client_messages.h"

#include <utility>

#include "socks5/wire_format.h"

namespace quorvan::socks5 {
namespace {

bool AnyReplyCode(std::uint8_t) { return true; }

}  // namespace

std::array<std::uint8_t, 3> EncodeNoAuthGreeting() { return {kVersion, 1, kMethodNoAuth}; }

boost::system::result<std::size_t> ParseMethodSelection(std::span<const std::uint8_t> bytes, std::uint8_t& method) {
  // The version is judged from the first byte alone: 04 fails with BadVersion at once, while 05
  // alone gives NeedMore.
  if (bytes.empty()) return Error::NeedMore;
  if (bytes[0] != kVersion) return Error::BadVersion;
  if (bytes.size() < 2) return Error::NeedMore;
  method = bytes[1];
  return 2;
}

boost::system::result<RequestBytes> EncodeRequest(Command command, const TargetAddress& destination) {
  const auto address_size = EncodedAddressSize(destination);
  // An address without a valid encoding is refused here, before anything is written.
  if (!address_size) return address_size.error();
  RequestBytes request;
  const auto out = request.Unused();
  WriteHead(static_cast<std::uint8_t>(command), out);
  request.Commit(kHeadSize + WriteAddress(destination, out.subspan(kHeadSize)));
  return request;
}

boost::system::result<std::size_t> ParseReply(std::span<const std::uint8_t> bytes, Reply& reply) {
  const auto code = ParseHead(bytes, AnyReplyCode, Error::ReplyUnknown);
  if (!code) return code.error();
  TargetAddress bound;
  const auto address_size = ParseAddress(bytes.subspan(kHeadSize), bound);
  if (!address_size) return address_size.error();
  // Assigned only once head and address have both parsed, so an incomplete reply leaves the
  // caller's object unchanged.
  reply = Reply{static_cast<ReplyCode>(*code), std::move(bound)};
  return kHeadSize + *address_size;
}

boost::system::error_code ReplyError(ReplyCode code) {
  switch (code) {
    case ReplyCode::Succeeded: return {};
    case ReplyCode::GeneralFailure: return Error::ReplyGeneralFailure;
    case ReplyCode::NotAllowed: return Error::ReplyNotAllowed;
    case ReplyCode::NetworkUnreachable: return Error::ReplyNetworkUnreachable;
    case ReplyCode::HostUnreachable: return Error::ReplyHostUnreachable;
    case ReplyCode::ConnectionRefused: return Error::ReplyConnectionRefused;
    case ReplyCode::TtlExpired: return Error::ReplyTtlExpired;
    case ReplyCode::CommandNotSupported: return Error::ReplyCommandNotSupported;
    case ReplyCode::AddressTypeNotSupported: return Error::ReplyAddressTypeNotSupported;
  }
  // ParseReply casts any byte to ReplyCode, so a code such as 9 matches no case and ends here.
  return Error::ReplyUnknown;
}

}  // namespace quorvan::socks5
