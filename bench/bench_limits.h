// How long and how much each figure may run. Every load loop stops at the
// first of its time and its count, so the whole run stays under two minutes.
#pragma once

#include <array>
#include <chrono>
#include <cstddef>
#include <cstdint>

namespace zeq::bench {

using namespace std::chrono_literals;

// Any single socket call; a stalled proxy fails the figure instead of hanging.
inline constexpr auto kIoTimeout = 5s;
// quorvan must announce its port within this time.
inline constexpr auto kStartTimeout = 5s;

// connect_upload, connect_download: one stream per transfer, in turns with
// the direct path.
inline constexpr auto kTransferTime = 1s;
inline constexpr unsigned kTransferTurns = 3;
inline constexpr std::uint64_t kMaxTransferBytes = 16ull << 30;
inline constexpr std::size_t kTransferChunk = 128 * 1024;

// connect_upload_x<tunnels>, connect_download_x<tunnels>: transfers at once,
// one client thread each. The larger count needs about six descriptors per
// tunnel in this process.
inline constexpr std::array<unsigned, 2> kConcurrentTunnels = {100, 1000};
inline constexpr std::uint64_t kConcurrentDescriptorsNeeded = 1000 * 6 + 512;

// tunnel_round_trip, added_latency.
inline constexpr unsigned kRoundTrips = 2000;
inline constexpr std::size_t kRoundTripBytes = 64;

// http_requests_c<clients>, once for each count of clients.
inline constexpr std::array<unsigned, 2> kRequestClients = {16, 64};
inline constexpr auto kRequestTime = 2s;
inline constexpr std::uint64_t kMaxRequests = 100'000;

// new_tunnels. Each tunnel leaves three TIME_WAIT sockets behind; loopback
// reuses them (net.ipv4.tcp_tw_reuse), the count keeps well inside the
// ephemeral port range anyway.
inline constexpr unsigned kTunnelClients = 4;
inline constexpr auto kTunnelTime = 2s;
inline constexpr std::uint64_t kMaxTunnels = 20'000;

// idle_tunnel_memory, idle_memory_linearity, idle_keep_alive_memory.
inline constexpr unsigned kIdleTunnels = 1000;
inline constexpr unsigned kIdleKeepAlive = 1000;
inline constexpr unsigned kWarmUpTunnels = 16;
inline constexpr auto kMemorySettleTime = 300ms;
inline constexpr auto kMemoryChildTimeout = 60s;

// udp_datagrams, udp_loss.
inline constexpr auto kDatagramTime = 2s;
inline constexpr std::uint64_t kMaxDatagrams = 200'000;
inline constexpr std::size_t kDatagramWindow = 32;
inline constexpr std::size_t kDatagramPayload = 512;
// A datagram not answered within this time counts as lost.
inline constexpr auto kDatagramLossTimeout = 250ms;

}  // namespace zeq::bench
