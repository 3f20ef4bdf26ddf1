// The SOCKS5 front: one detached SocksClientTask per accepted client. The
// front itself, RunSocksFront, is declared in front.h.
#pragma once

#include <boost/asio/awaitable.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/system/error_code.hpp>

#include "base/deadlines.h"
#include "upstream/upstream_server.h"

namespace quorvan {

// Serves one client and writes its error, if any, as one Error record with
// the target quorvan::socks2socks. Never throws. The handlers drive several
// operations of the connection side by side, so its executor must be
// single-threaded, as every context of the ConnectionPool is.
boost::asio::awaitable<void> SocksClientTask(boost::asio::ip::tcp::socket client, UpstreamServer server,
                                             Deadlines deadlines = {});

// Method negotiation and the request, within deadlines.socks_request, then
// CONNECT, BIND or UDP ASSOCIATE. The client connection is closed when it
// returns.
boost::asio::awaitable<boost::system::error_code> HandleSocksClient(boost::asio::ip::tcp::socket client,
                                                                    UpstreamServer server, Deadlines deadlines = {});

}  // namespace quorvan
