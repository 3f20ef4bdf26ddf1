// Who a failed connector call is to be blamed on: the upstream server itself,
// or the target it was asked for. The fronts tell their clients and their
// records from it.
#pragma once

#include <optional>
#include <string>

#include <boost/asio/ip/tcp.hpp>
#include <boost/system/error_code.hpp>

#include "socks5/protocol.h"

namespace quorvan {

// The upstream server could not be reached (refused, unreachable, not in
// time), broke the connection, or failed its own negotiation. Not so for a
// failed reply, the server's answer about the target, nor for a destination
// that no SOCKS5 request can name.
bool IsUpstreamServerFailure(const boost::system::error_code& error);

// "upstream SOCKS5 server 127.0.0.1:1: connection refused": the server and
// what went wrong with it, in the same words on every system for the
// failures of reaching it.
std::string UpstreamServerFailureText(const boost::system::error_code& error,
                                      const boost::asio::ip::tcp::endpoint& server);

// The failed reply code the server sent; X'01' for a code RFC 1928 does not
// assign. Empty when the server sent no failed reply.
std::optional<socks5::ReplyCode> UpstreamReplyCode(const boost::system::error_code& error);

}  // namespace quorvan
