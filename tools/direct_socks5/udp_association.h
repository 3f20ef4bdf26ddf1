// UDP ASSOCIATE of the direct server (RFC 1928 section 7).
#pragma once

#include <boost/asio/awaitable.hpp>
#include <boost/asio/ip/tcp.hpp>

namespace zeq {

// Replies with a UDP socket on the local IP of the control connection, then
// relays datagrams from the client (the control connection's peer IP) to
// their destinations and the answers back behind a header naming the remote
// address, until the control connection ends. Datagrams that cannot be
// relayed (bad header, fragments, unresolvable or unreachable destination)
// are dropped.
boost::asio::awaitable<void> ServeUdpAssociate(boost::asio::ip::tcp::socket& control);

}  // namespace zeq
