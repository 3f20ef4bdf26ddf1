// One connection of the loopback HTTP origin: it answers every request on a
// keep-alive connection with a small fixed 200 response, until the client
// ends its stream. Requests carry no body.
#pragma once

#include <boost/asio/awaitable.hpp>
#include <boost/asio/ip/tcp.hpp>

namespace zeq::bench {

boost::asio::awaitable<void> ServeHttpOrigin(boost::asio::ip::tcp::socket socket);

}  // namespace zeq::bench
