// SOCKS5 CONNECT: through the upstream server, then a relay both ways.
#pragma once

#include <boost/asio/awaitable.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/system/error_code.hpp>

#include "base/target_address.h"
#include "socks2socks/socks_server_connection.h"

namespace quorvan {

// The client gets no reply at all when the upstream connection fails; the
// destination is passed on exactly as the client named it.
boost::asio::awaitable<boost::system::error_code> HandleConnect(SocksServerConnection& connection,
                                                                const TargetAddress& destination,
                                                                const boost::asio::ip::tcp::endpoint& server);

}  // namespace quorvan
