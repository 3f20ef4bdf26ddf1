// The server side of RFC 1929 for the direct server: the client's username
// and password, compared with the pair the server was started with.
#pragma once

#include <string>

#include <boost/asio/awaitable.hpp>
#include <boost/asio/ip/tcp.hpp>

#include "socks5/message_buffer.h"

namespace zeq {

struct DirectCredentials {
  std::string username;
  std::string password;
};

// Reads the client's request and answers it: status X'00' for the expected
// pair, X'01' otherwise. True when the client may go on to its request.
boost::asio::awaitable<bool> CheckUsernamePassword(boost::asio::ip::tcp::socket& client,
                                                   quorvan::socks5::MessageBuffer& buffer,
                                                   const DirectCredentials& expected);

}  // namespace zeq
