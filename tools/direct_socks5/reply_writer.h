// Sends the server's reply to a SOCKS5 request on the client connection.
#pragma once

#include <boost/asio/awaitable.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/system/error_code.hpp>

#include "socks5/protocol.h"

namespace zeq {

boost::asio::awaitable<boost::system::error_code> SendReply(boost::asio::ip::tcp::socket& client,
                                                            quorvan::socks5::ReplyCode code,
                                                            const boost::asio::ip::tcp::endpoint& bound);

// The reply code that tells a client why its destination could not be reached.
quorvan::socks5::ReplyCode ReplyCodeFor(const boost::system::error_code& connect_error);

}  // namespace zeq
