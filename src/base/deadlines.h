// Bounds on how long a connection may wait for its peers before it is given
// up. Each has one default; a run carries its own copy, which tests shorten.
#pragma once

#include <chrono>

namespace quorvan {

// The SOCKS5 client's greeting, its credentials when the front asks for
// them, and its request, together.
inline constexpr std::chrono::seconds kSocksRequestTimeout{30};
// The upstream server's method choice and reply, after the TCP connect.
inline constexpr std::chrono::seconds kUpstreamNegotiationTimeout{30};

struct Deadlines {
  std::chrono::steady_clock::duration socks_request = kSocksRequestTimeout;
  std::chrono::steady_clock::duration upstream_negotiation = kUpstreamNegotiationTimeout;
};

}  // namespace quorvan
