// The listening socket of a front.
#pragma once

#include <boost/asio/ip/tcp.hpp>
#include <boost/system/error_code.hpp>

namespace quorvan {

// On POSIX, On sets SO_REUSEADDR before binding, which there only lets the
// port be bound again while old connections linger in TIME_WAIT, so that a
// new run may start at once. On Windows SO_REUSEADDR would let another socket
// take the port: the listener sets SO_EXCLUSIVEADDRUSE instead, whatever the
// choice.
enum class AddressReuse { Off, On };

// Opens `acceptor` for the family of `listen_addr`, binds it and listens with
// a backlog of 1024. When a step fails, the acceptor's destructor closes it.
boost::system::error_code OpenListener(boost::asio::ip::tcp::acceptor& acceptor,
                                       const boost::asio::ip::tcp::endpoint& listen_addr, AddressReuse reuse);

// The platform's address option of OpenListener, on an open acceptor.
boost::system::error_code SetListenerAddressOption(boost::asio::ip::tcp::acceptor& acceptor, AddressReuse reuse);

}  // namespace quorvan
