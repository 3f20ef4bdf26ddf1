// SOCKS5 UDP ASSOCIATE: a client-facing UDP socket, an association of our own
// with the upstream server, and the datagram relay between the two.
#pragma once

#include <boost/asio/awaitable.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/system/error_code.hpp>

#include "socks2socks/socks_server_connection.h"

namespace quorvan {

// The client gets its success reply before the upstream association exists;
// if that then fails, its TCP connection is closed without a further reply.
// The request's DST.ADDR and DST.PORT play no part.
boost::asio::awaitable<boost::system::error_code> HandleUdpAssociate(SocksServerConnection& connection,
                                                                     const boost::asio::ip::tcp::endpoint& server);

}  // namespace quorvan
