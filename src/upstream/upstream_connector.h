// The outbound connector: every relayed TCP stream goes through the upstream
// SOCKS5 server. The result is positioned right behind the CONNECT reply.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <vector>

#include <boost/asio/awaitable.hpp>
#include <boost/asio/buffered_read_stream.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/system/error_code.hpp>
#include <boost/system/result.hpp>

#include "base/deadlines.h"
#include "base/target_address.h"
#include "socks5/client_messages.h"
#include "upstream/upstream_server.h"

namespace quorvan {

// The bounds of one attempt: the TCP connect to the upstream server, then
// the SOCKS5 negotiation that follows it.
struct UpstreamDeadlines {
  std::chrono::steady_clock::duration connect = upstreamConnectTimeout;
  std::chrono::steady_clock::duration negotiation = kUpstreamNegotiationTimeout;

  // The run's own bounds, shortened or not.
  static UpstreamDeadlines From(const Deadlines& deadlines) {
    return {deadlines.upstream_connect, deadlines.upstream_negotiation};
  }
};

// The TCP stream to the upstream server with an 8192-byte read buffer. Bytes
// the server sent behind its reply are the first ones read. Writes go
// straight to the socket, which is non-blocking: every writer sent what it
// wrote at once anyway, so a write buffer would only add a copy.
using UpstreamStream = boost::asio::buffered_read_stream<boost::asio::ip::tcp::socket>;
inline constexpr std::size_t kUpstreamBufferSize = 8192;

// The TCP connect to the upstream server and the SOCKS5 negotiation that
// follows are each bounded by `deadlines`, failing with TimedOutError().
// Runs on the calling coroutine's executor, never resolves the destination,
// sets no socket option and writes no log record. Cancelling it closes the
// upstream connection.
boost::asio::awaitable<boost::system::result<std::unique_ptr<UpstreamStream>>> ConnectThroughUpstream(
    UpstreamDeadlines deadlines, UpstreamServer server, TargetAddress destination);

// A stream negotiated for any command, with the server's reply.
struct NegotiatedUpstream {
  std::unique_ptr<UpstreamStream> stream;
  socks5::Reply reply;
};

// ConnectThroughUpstream for any command; the reply's BND is the caller's.
boost::asio::awaitable<boost::system::result<NegotiatedUpstream>> OpenUpstream(UpstreamDeadlines deadlines,
                                                                               UpstreamServer server,
                                                                               socks5::Command command,
                                                                               TargetAddress destination);

// A CONNECT through the upstream server for a tunnel: the bare socket, for
// the relay to read and write directly, and the bytes the server sent behind
// its reply. Nothing else of the handshake stays allocated.
struct UpstreamTunnel {
  boost::asio::ip::tcp::socket socket;
  std::vector<std::uint8_t> early_bytes;
};

// The stream's socket for a tunnel, with `already_read` (bytes the caller
// took from the stream and did not use) and then what the stream's read
// buffer still holds as the early bytes.
UpstreamTunnel ReleaseAsTunnel(UpstreamStream& stream, std::span<const std::uint8_t> already_read = {});

// ConnectThroughUpstream for a tunnel; the same bounds and the same errors.
boost::asio::awaitable<boost::system::result<UpstreamTunnel>> ConnectTunnelThroughUpstream(UpstreamDeadlines deadlines,
                                                                                           UpstreamServer server,
                                                                                           TargetAddress destination);

// The client side of the RFC 1928 handshake on a connected stream: the
// greeting, then `command` for `destination`. Without credentials the
// greeting offers NO AUTHENTICATION REQUIRED only; with them it offers
// USERNAME/PASSWORD too, and the server's choice of it is answered with the
// RFC 1929 sub-negotiation, whose failed status is Error::CredentialsRefused.
// Without credentials, X'FF' or a choice of USERNAME/PASSWORD is
// Error::CredentialsRequired; any other choice not offered (X'FF' to a
// greeting with credentials included) and a reply code other than X'00' are
// errors too. Nothing behind the reply is read, and there is no
// time-out: a silent server keeps the caller waiting.
boost::asio::awaitable<boost::system::result<socks5::Reply>> NegotiateWithUpstream(
    UpstreamStream& stream, socks5::Command command, const TargetAddress& destination,
    const std::optional<UpstreamCredentials>& credentials = std::nullopt);

}  // namespace quorvan
