// What a SOCKS5 client is told when its request could not be served through
// the upstream server, and the record that says why.
#pragma once

#include <string_view>

#include <boost/asio/awaitable.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/system/error_code.hpp>

#include "socks2socks/socks_server_connection.h"
#include "socks5/protocol.h"

namespace quorvan {

// The upstream's own failed reply code when it sent one; X'04' when the
// upstream server was unreachable or did not answer in time; X'05' when it
// refused the connection; X'01' otherwise.
socks5::ReplyCode FailureReply(const boost::system::error_code& upstream_error);

// Sends the client FailureReply(upstream_error) and ends its sending side,
// then writes one Error record naming the cause, the request and the
// upstream server. A failed reply adds nothing: the client has gone.
boost::asio::awaitable<void> RefuseAfterUpstreamFailure(SocksServerConnection& connection,
                                                        boost::system::error_code upstream_error,
                                                        std::string_view request,
                                                        const boost::asio::ip::tcp::endpoint& server);

// Text "client closed the connection while the upstream server was answering".
boost::system::error_code ClientLeftError();

// Writes the Error record of a request that failed: the cause, then the
// request and the upstream server.
void LogRequestFailure(const boost::system::error_code& error, std::string_view request,
                       const boost::asio::ip::tcp::endpoint& server);

}  // namespace quorvan
