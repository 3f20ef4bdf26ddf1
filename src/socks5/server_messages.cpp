/*
 * Parses the greeting and request a SOCKS5 client sends and encodes the answers to them. Parsers
 * take a prefix of the stream and report how many bytes the message used, so that the caller can
 * consume exactly those and keep what follows. Their output is written only after the whole
 * message has been read.
 */
#include "socks5/server_messages.h"

#include <algorithm>
#include <utility>

#include "socks5/wire_format.h"

namespace quorvan::socks5 {
namespace {

// The commands are the contiguous values 1 to 3, so two comparisons cover them.
bool IsCommand(std::uint8_t code) {
  return code >= static_cast<std::uint8_t>(Command::Connect) &&
         code <= static_cast<std::uint8_t>(Command::UdpAssociate);
}

}  // namespace

bool Greeting::Offers(std::uint8_t method) const {
  const auto offered = Methods();
  return std::find(offered.begin(), offered.end(), method) != offered.end();
}

boost::system::result<std::size_t> ParseGreeting(std::span<const std::uint8_t> bytes, Greeting& greeting) {
  if (bytes.empty()) return Error::NeedMore;
  if (bytes[0] != kVersion) return Error::BadVersion;
  if (bytes.size() < 2) return Error::NeedMore;
  // No method at all is parsed too: like any list without X'00', it is
  // answered with X'FF'.
  const std::uint8_t count = bytes[1];
  // For 05 02 00 02 the count is 2 and the size 4; the largest greeting is 2 + 255 = 257 bytes,
  // which would not fit in one byte.
  const std::size_t size = 2 + std::size_t{count};
  if (bytes.size() < size) return Error::NeedMore;
  std::copy_n(bytes.begin() + 2, count, greeting.methods.begin());
  greeting.method_count = count;
  return size;
}

std::array<std::uint8_t, 2> EncodeMethodSelection(std::uint8_t method) { return {kVersion, method}; }

boost::system::result<std::size_t> ParseRequest(std::span<const std::uint8_t> bytes, Request& request) {
  const auto command = ParseHead(bytes, IsCommand, Error::UnknownCommand);
  if (!command) return command.error();
  TargetAddress destination;
  const auto address_size = ParseAddress(bytes.subspan(kHeadSize), destination);
  if (!address_size) return address_size.error();
  request = Request{static_cast<Command>(*command), std::move(destination)};
  return kHeadSize + *address_size;
}

// Returns no error, unlike EncodeRequest: an IP endpoint is never a domain name, whose length
// could be invalid.
ReplyBytes EncodeReply(ReplyCode code, const boost::asio::ip::tcp::endpoint& bound) {
  ReplyBytes reply;
  const auto out = reply.Unused();
  WriteHead(static_cast<std::uint8_t>(code), out);
  reply.Commit(kHeadSize + WriteAddress(TargetAddress(bound), out.subspan(kHeadSize)));
  return reply;
}

// The reference is to a static object, so it stays valid while a coroutine that passed it on is
// suspended.
const boost::asio::ip::tcp::endpoint& UnspecifiedBoundAddress() {
  static const boost::asio::ip::tcp::endpoint unspecified{boost::asio::ip::address_v4::any(), 0};
  return unspecified;
}

}  // namespace quorvan::socks5
