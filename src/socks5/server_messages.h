// The server side of RFC 1928: the client's greeting and request in, the
// method selection and reply out. Plain values, no I/O.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

#include <boost/asio/ip/tcp.hpp>
#include <boost/system/result.hpp>

#include "base/target_address.h"
#include "socks5/fixed_bytes.h"
#include "socks5/protocol.h"
#include "socks5/socks5_error.h"

namespace quorvan::socks5 {

// VER NMETHODS METHODS.
struct Greeting {
  std::array<std::uint8_t, 255> methods{};
  std::uint8_t method_count = 0;

  std::span<const std::uint8_t> Methods() const { return {methods.data(), method_count}; }
  bool Offers(std::uint8_t method) const;
};

// Parsers return the bytes consumed, Error::NeedMore for a prefix of a valid
// message, or another Error. They never read past `bytes`, and they write the
// output only on success.
boost::system::result<std::size_t> ParseGreeting(std::span<const std::uint8_t> bytes, Greeting& greeting);

// VER METHOD; kMethodNoAcceptable when the client offered nothing usable.
std::array<std::uint8_t, 2> EncodeMethodSelection(std::uint8_t method);

// VER CMD RSV ATYP DST.ADDR DST.PORT.
struct Request {
  Command command = Command::Connect;
  TargetAddress destination;
};

// An unknown command is Error::UnknownCommand; RSV must be 0.
boost::system::result<std::size_t> ParseRequest(std::span<const std::uint8_t> bytes, Request& request);

// VER REP RSV ATYP BND.ADDR BND.PORT; at most 4 + 16 + 2 bytes.
using ReplyBytes = FixedBytes<22>;

// An IPv4 address is sent as ATYP 1, an IPv6 address as ATYP 4.
ReplyBytes EncodeReply(ReplyCode code, const boost::asio::ip::tcp::endpoint& bound);

// 0.0.0.0 port 0: the bound address of a reply that has no address to name.
const boost::asio::ip::tcp::endpoint& UnspecifiedBoundAddress();

}  // namespace quorvan::socks5
