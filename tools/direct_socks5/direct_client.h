// One client connection of the direct server, from greeting to close.
#pragma once

#include <boost/asio/awaitable.hpp>
#include <boost/asio/ip/tcp.hpp>

namespace zeq {

// Never throws; the connection is closed when it returns. Runs on the
// client socket's executor, which must be single-threaded or a strand.
boost::asio::awaitable<void> ServeDirectClient(boost::asio::ip::tcp::socket client);

}  // namespace zeq
