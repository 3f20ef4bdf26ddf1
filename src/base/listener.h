// The listening socket of a front.
#pragma once

#include <boost/asio/ip/tcp.hpp>
#include <boost/system/error_code.hpp>

namespace quorvan {

// SO_REUSEADDR: the SOCKS5 front sets it before binding, the HTTP front does not.
enum class AddressReuse { Off, On };

// Opens `acceptor` for the family of `listen_addr`, binds it and listens with
// a backlog of 1024. When a step fails, the acceptor's destructor closes it.
boost::system::error_code OpenListener(boost::asio::ip::tcp::acceptor& acceptor,
                                       const boost::asio::ip::tcp::endpoint& listen_addr, AddressReuse reuse);

}  // namespace quorvan
