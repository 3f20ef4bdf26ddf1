// The loopback UDP destination: every datagram goes back to its source.
#pragma once

#include <boost/asio/awaitable.hpp>
#include <boost/asio/ip/udp.hpp>

namespace zeq::bench {

boost::asio::awaitable<void> EchoDatagrams(boost::asio::ip::udp::socket socket);

}  // namespace zeq::bench
