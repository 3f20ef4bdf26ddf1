// One connection of the loopback TCP destination (destination_protocol.h).
#pragma once

#include <boost/asio/awaitable.hpp>
#include <boost/asio/ip/tcp.hpp>

namespace zeq::bench {

boost::asio::awaitable<void> ServeTcpDestination(boost::asio::ip::tcp::socket socket);

}  // namespace zeq::bench
