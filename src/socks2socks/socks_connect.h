// SOCKS5 CONNECT: through the upstream server, then a relay both ways.
#pragma once

#include <boost/asio/awaitable.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/system/error_code.hpp>

#include "acl/rules.h"
#include "base/deadlines.h"
#include "base/target_address.h"
#include "socks2socks/socks_server_connection.h"
#include "upstream/upstream_server.h"

namespace quorvan {

// The destination is passed on exactly as the client named it. When the
// upstream connection fails, the client gets FailureReply's code; that and a
// failed relay are recorded here with the request, so the result is success.
// A client that closes while the upstream answers ends the wait and frees the
// upstream connection. A destination that `access_rules` deny gets X'02'
// without an upstream connection.
boost::asio::awaitable<boost::system::error_code> HandleConnect(SocksServerConnection& connection,
                                                                const TargetAddress& destination,
                                                                const UpstreamServer& server,
                                                                const acl::Rules& access_rules,
                                                                const Deadlines& deadlines);

}  // namespace quorvan
