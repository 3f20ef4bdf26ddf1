// The server side of RFC 1929 for the direct server: the client's username
// and password, compared with the pair the server was started with.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include <boost/asio/awaitable.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/system/result.hpp>

#include "socks5/message_buffer.h"

namespace zeq {

struct DirectCredentials {
  std::string username;
  std::string password;
};

// The request VER ULEN UNAME PLEN PASSWD (VER X'01') comes in two parts,
// since the longest one is larger than a MessageBuffer: VER ULEN UNAME, then
// PLEN PASSWD. Each returns the bytes consumed, or need_more for a prefix;
// the view points into `bytes`.
boost::system::result<std::size_t> ParseUsernamePart(std::span<const std::uint8_t> bytes, std::string_view& username);
boost::system::result<std::size_t> ParsePasswordPart(std::span<const std::uint8_t> bytes, std::string_view& password);

// Reads the client's request and answers it: status X'00' for the expected
// pair, X'01' otherwise. True when the client may go on to its request.
boost::asio::awaitable<bool> CheckUsernamePassword(boost::asio::ip::tcp::socket& client,
                                                   quorvan::socks5::MessageBuffer& buffer,
                                                   const DirectCredentials& expected);

}  // namespace zeq
