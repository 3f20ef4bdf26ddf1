// What a SOCKS5 client is told when its request could not be served through
// the upstream server, and the record that says why.
#pragma once

#include <optional>
#include <string_view>
#include <utility>

#include <boost/asio/awaitable.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/system/error_code.hpp>
#include <boost/system/result.hpp>

#include "base/side_by_side.h"
#include "base/wait_bounds.h"

#include "socks2socks/socks_server_connection.h"
#include "socks5/protocol.h"

namespace quorvan {

// The upstream's own failed reply code for the target when it sent one;
// X'01' otherwise, above all when the upstream server itself could not be
// reached or failed its negotiation: X'04' and X'05' would blame the target.
socks5::ReplyCode FailureReply(const boost::system::error_code& upstream_error);

// Writes the record of LogUpstreamFailure, then sends the client
// FailureReply(upstream_error) and ends its sending side. A failed reply adds
// nothing: the client has gone.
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

// Writes the Error record of a failed connector call: the upstream server
// and what went wrong with it, then the request, when the failure is the
// server's own; as LogRequestFailure otherwise.
void LogUpstreamFailure(const boost::system::error_code& error, std::string_view request,
                        const boost::asio::ip::tcp::endpoint& server);

// What `open` gives for the client's request, unless the client leaves first
// or the upstream fails: then the failure has its record, the client its
// reply where it is still there, and the result is empty.
template <typename T>
boost::asio::awaitable<std::optional<T>> OpenUpstreamForClient(SocksServerConnection& connection,
                                                               boost::asio::awaitable<boost::system::result<T>> open,
                                                               std::string_view request,
                                                               const boost::asio::ip::tcp::endpoint& server) {
  auto upstream = co_await ResultWithinBound(std::move(open), WaitForPeerClose(connection.Socket()));
  if (!upstream) {
    LogRequestFailure(ClientLeftError(), request, server);
    co_return std::nullopt;
  }
  if (!*upstream) {
    co_await RefuseAfterUpstreamFailure(connection, upstream->error(), request, server);
    co_return std::nullopt;
  }
  co_return std::move(**upstream);
}

}  // namespace quorvan
