// The byte relay between a client connection and its upstream connection,
// shared by both fronts: both directions at once, half-close passed on, first
// error wins.
#pragma once

#include <cstdint>
#include <span>

#include <boost/asio/awaitable.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/system/result.hpp>

namespace quorvan {

struct RelayCounts {
  std::uint64_t client_to_upstream = 0;  // client_prefix included
  std::uint64_t upstream_to_client = 0;  // upstream_prefix included
};

// client_prefix holds bytes already read from the client, upstream_prefix
// bytes already read from the upstream; each reaches its sink before anything
// else. A direction waits for its source to become readable holding no
// buffer, then relays what is ready through a pooled buffer that grows while
// reads fill it. At end of stream it shuts down the sending side of its sink
// while the other direction goes on. Ends when both directions have ended, or
// with the first error (the other direction is cancelled); a direction that
// waits for room in its sink also ends when its source fails. Both sockets are
// left in non-blocking mode and must be driven by one strand or a
// single-threaded executor: the directions run side by side. On a run's
// worker the relay counts as an open tunnel, and every buffer it writes as
// bytes from or to the client.
boost::asio::awaitable<boost::system::result<RelayCounts>> RelayBothWays(
    boost::asio::ip::tcp::socket& client, boost::asio::ip::tcp::socket& upstream,
    std::span<const std::uint8_t> client_prefix, std::span<const std::uint8_t> upstream_prefix = {});

}  // namespace quorvan
