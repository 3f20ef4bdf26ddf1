// Bounds on how long a connection may wait for its peers before it is given
// up. Each has one default; a run carries its own copy, which tests shorten.
#pragma once

#include <chrono>

namespace quorvan {

// The SOCKS5 client's greeting, its credentials when the front asks for
// them, and its request, together.
inline constexpr std::chrono::seconds kSocksRequestTimeout{30};
// The TCP connect to the upstream server.
inline constexpr std::chrono::seconds upstreamConnectTimeout{5};
// The upstream server's method choice and reply, after the TCP connect.
inline constexpr std::chrono::seconds kUpstreamNegotiationTimeout{30};
// An HTTP client that opens a connection or starts a request has this long
// to send the whole head.
inline constexpr std::chrono::seconds kHttpRequestHeadTimeout{30};
// A keep-alive HTTP connection with no request is closed after this long.
inline constexpr std::chrono::seconds kHttpKeepAliveIdleTimeout{120};
// A UDP association with no datagram relayed either way for this long ends.
inline constexpr std::chrono::seconds kUdpRelaySilenceTimeout{5};

struct Deadlines {
  std::chrono::steady_clock::duration socks_request = kSocksRequestTimeout;
  std::chrono::steady_clock::duration upstream_connect = upstreamConnectTimeout;
  std::chrono::steady_clock::duration upstream_negotiation = kUpstreamNegotiationTimeout;
  std::chrono::steady_clock::duration http_request_head = kHttpRequestHeadTimeout;
  std::chrono::steady_clock::duration http_keep_alive_idle = kHttpKeepAliveIdleTimeout;
  std::chrono::steady_clock::duration udp_relay_silence = kUdpRelaySilenceTimeout;
};

}  // namespace quorvan
