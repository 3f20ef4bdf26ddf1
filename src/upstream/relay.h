// The byte relay between a client connection and its upstream stream, shared by
// both fronts: both directions at once, half-close passed on, first error wins.
#pragma once

#include <cstdint>
#include <span>

#include <boost/asio/awaitable.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/system/error_code.hpp>
#include <boost/system/result.hpp>

#include "upstream/upstream_connector.h"

namespace quorvan {

inline constexpr std::size_t kRelayBufferSize = 8192;

struct RelayCounts {
  std::uint64_t client_to_upstream = 0;  // client_prefix included
  std::uint64_t upstream_to_client = 0;
};

// client_prefix holds bytes already read from the client; they reach the
// upstream before anything else. Each direction flushes the upstream write
// buffer whenever its source has nothing more ready, and at end of stream
// shuts down the sending side of the other stream while the other direction
// goes on. Ends when both directions have ended, or with the first error
// (the other direction is cancelled). Both streams must be driven by one
// strand or a single-threaded executor: the directions run side by side.
boost::asio::awaitable<boost::system::result<RelayCounts>> RelayBothWays(boost::asio::ip::tcp::socket& client,
                                                                         UpstreamStream& upstream,
                                                                         std::span<const std::uint8_t> client_prefix);

}  // namespace quorvan
