// SOCKS5 UDP ASSOCIATE: a client-facing UDP socket, an association of our own
// with the upstream server, and the datagram relay between the two.
#pragma once

#include <boost/asio/awaitable.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/system/error_code.hpp>

#include "acl/rules.h"
#include "base/deadlines.h"
#include "socks2socks/socks_server_connection.h"
#include "upstream/upstream_server.h"

namespace quorvan {

// The client gets its success reply once the upstream accepted its own UDP
// ASSOCIATE; when that fails, it gets FailureReply's code. That failure and
// the relay's are recorded here with the request, so the result is success.
// A client that closes meanwhile ends the wait. The request's DST.ADDR and
// DST.PORT play no part; the relay drops every datagram to a destination that
// `access_rules` deny.
boost::asio::awaitable<boost::system::error_code> HandleUdpAssociate(SocksServerConnection& connection,
                                                                     const UpstreamServer& server,
                                                                     const acl::Rules& access_rules,
                                                                     const Deadlines& deadlines);

}  // namespace quorvan
