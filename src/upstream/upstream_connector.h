// The outbound connector: every relayed TCP stream goes through the upstream
// SOCKS5 server. The result is positioned right behind the CONNECT reply.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <vector>

#include <boost/asio/awaitable.hpp>
#include <boost/asio/buffered_stream.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/system/error_code.hpp>
#include <boost/system/result.hpp>

#include "base/target_address.h"
#include "socks5/client_messages.h"

namespace quorvan {

inline constexpr std::chrono::seconds upstreamConnectTimeout{5};

// The TCP stream to the upstream server with 8192-byte read and write
// buffers. Bytes the server sent behind its reply are the first ones read;
// written bytes stay buffered until the buffer fills or the caller flushes.
using UpstreamStream = boost::asio::buffered_stream<boost::asio::ip::tcp::socket>;
inline constexpr std::size_t kUpstreamBufferSize = 8192;

// The TCP connect to the upstream server is bounded by `timeout` (failing
// with TimedOutError()); the SOCKS5 negotiation that follows is not. Runs on
// the calling coroutine's executor, never resolves the destination, sets no
// socket option and writes no log record.
boost::asio::awaitable<boost::system::result<std::unique_ptr<UpstreamStream>>> ConnectThroughUpstream(
    std::chrono::steady_clock::duration timeout, boost::asio::ip::tcp::endpoint server, TargetAddress destination);

// A CONNECT through the upstream server for a tunnel: the bare socket, for
// the relay to read and write directly, and the bytes the server sent behind
// its reply. Nothing else of the handshake stays allocated.
struct UpstreamTunnel {
  boost::asio::ip::tcp::socket socket;
  std::vector<std::uint8_t> early_bytes;
};

// ConnectThroughUpstream for a tunnel; the same bound and the same errors.
boost::asio::awaitable<boost::system::result<UpstreamTunnel>> ConnectTunnelThroughUpstream(
    std::chrono::steady_clock::duration timeout, boost::asio::ip::tcp::endpoint server, TargetAddress destination);

// The client side of the RFC 1928 handshake on a connected stream: the
// greeting offering NO AUTHENTICATION REQUIRED only, then `command` for
// `destination`. A method choice other than X'00' and a reply code other than
// X'00' are errors. Nothing behind the reply is read, and there is no
// time-out: a silent server keeps the caller waiting.
boost::asio::awaitable<boost::system::result<socks5::Reply>> NegotiateWithUpstream(UpstreamStream& stream,
                                                                                   socks5::Command command,
                                                                                   const TargetAddress& destination);

// Text "timed out"; compares equal to boost::system::errc::timed_out.
boost::system::error_code TimedOutError();

}  // namespace quorvan
