#include "idle_memory.h"

#include <cstdint>
#include <cstdio>
#include <exception>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <fmt/format.h>

#include "bench_error.h"
#include "bench_limits.h"
#include "child_process.h"
#include "direct_socks5_server.h"
#include "http_client.h"
#include "loopback_services.h"
#include "process_memory.h"
#include "tunnel_route.h"

namespace zeq::bench {
namespace {

// Client, proxy (two) and destination ends of a direct tunnel, plus the
// client, two quorvan and two direct-server ends of a tunnel through
// quorvan; two more (client and quorvan) per idle keep-alive connection; the
// rest is room for listeners, threads and the warm-up.
constexpr std::uint64_t kDescriptorsNeeded =
    (kIdleTunnels + kWarmUpTunnels) * (4 + 6) + (kIdleKeepAlive + kWarmUpTunnels) * 2 + 512;

std::string_view FrontName(FrontKind kind) { return kind == FrontKind::Http ? "http" : "socks5"; }

std::vector<ClientSocket> OpenIdleTunnels(const TunnelRoute& route, const boost::asio::ip::tcp::endpoint& destination,
                                          unsigned count) {
  std::vector<ClientSocket> tunnels;
  tunnels.reserve(count);
  for (unsigned i = 0; i < count; ++i) tunnels.push_back(OpenEchoedTunnel(route, destination));
  return tunnels;
}

// Growth of VmRSS while `tunnels` receives `count` tunnels of `route`.
std::int64_t GrowthFromTunnels(const TunnelRoute& route, const boost::asio::ip::tcp::endpoint& destination,
                               std::vector<ClientSocket>& tunnels, unsigned count) {
  const auto before = ResidentBytes();
  tunnels = OpenIdleTunnels(route, destination, count);
  std::this_thread::sleep_for(kMemorySettleTime);
  return static_cast<std::int64_t>(ResidentBytes()) - static_cast<std::int64_t>(before);
}

// Connections to the HTTP front that have had one plain-forwarded GET
// answered and wait for their next request.
std::vector<ClientSocket> OpenIdleKeepAlive(const boost::asio::ip::tcp::endpoint& front,
                                            const boost::asio::ip::tcp::endpoint& origin, unsigned count) {
  std::vector<ClientSocket> connections;
  connections.reserve(count);
  for (unsigned i = 0; i < count; ++i) {
    auto socket = ClientSocket::Connect(front);
    SendGet(socket, origin, TargetForm::Absolute);
    ReadResponse(socket);
    connections.push_back(std::move(socket));
  }
  return connections;
}

// Growth of VmRSS while `connections` receives `count` idle keep-alive
// connections. The client's ends hold no user memory, and each request's
// upstream connection has closed again, so all of it is quorvan's.
std::int64_t GrowthFromKeepAlive(const boost::asio::ip::tcp::endpoint& front,
                                 const boost::asio::ip::tcp::endpoint& origin, std::vector<ClientSocket>& connections,
                                 unsigned count) {
  OpenIdleKeepAlive(front, origin, kWarmUpTunnels);
  std::this_thread::sleep_for(kMemorySettleTime);
  const auto before = ResidentBytes();
  connections = OpenIdleKeepAlive(front, origin, count);
  std::this_thread::sleep_for(kMemorySettleTime);
  return static_cast<std::int64_t>(ResidentBytes()) - static_cast<std::int64_t>(before);
}

void MeasureInThisProcess(FrontKind kind) {
  RaiseOpenFileLimit(kDescriptorsNeeded);
  LoopbackServices services;
  auto direct_server = DirectSocks5Server::Start({boost::asio::ip::address_v4::loopback(), 0});
  if (!direct_server) throw BenchError(fmt::format("direct SOCKS5 server: {}", direct_server.error().message()));
  const QuorvanErrorLog errors;
  QuorvanFront front(kind, (*direct_server)->Endpoint());
  const TunnelRoute direct{"direct", TunnelProtocol::Socks5, (*direct_server)->Endpoint()};
  const TunnelRoute through_quorvan{
      "quorvan", kind == FrontKind::Http ? TunnelProtocol::HttpConnect : TunnelProtocol::Socks5, front.Endpoint()};
  const auto destination = services.TcpDestination();

  // One-time allocations (thread caches, buffers of the first connections)
  // would otherwise land on whichever batch comes first.
  OpenIdleTunnels(direct, destination, kWarmUpTunnels);
  OpenIdleTunnels(through_quorvan, destination, kWarmUpTunnels);
  std::this_thread::sleep_for(kMemorySettleTime);

  // Declared after the front: the tunnels close before it stops.
  // quorvan's batch comes in two halves, which tell whether the cost grows
  // linearly.
  std::vector<ClientSocket> direct_tunnels;
  std::vector<ClientSocket> quorvan_first_half;
  std::vector<ClientSocket> quorvan_second_half;
  const auto direct_growth = GrowthFromTunnels(direct, destination, direct_tunnels, kIdleTunnels);
  const auto first_growth = GrowthFromTunnels(through_quorvan, destination, quorvan_first_half, kIdleTunnels / 2);
  const auto second_growth =
      GrowthFromTunnels(through_quorvan, destination, quorvan_second_half, kIdleTunnels - kIdleTunnels / 2);
  std::vector<ClientSocket> keep_alive;
  const auto keep_alive_growth =
      kind == FrontKind::Http ? GrowthFromKeepAlive(front.Endpoint(), services.HttpOrigin(), keep_alive, kIdleKeepAlive)
                              : 0;
  fmt::print("direct={} quorvan_first={} quorvan_second={} keep_alive={}\n", direct_growth, first_growth, second_growth,
             keep_alive_growth);
  std::fflush(stdout);
  if (errors.Count() == 0) return;
  fmt::print(stderr, "quorvan error records in the idle-memory child: {}\n", errors.Count());
  for (const auto& line : errors.Samples()) fmt::print(stderr, "  {}\n", line);
}

}  // namespace

IdleMemory MeasureIdleMemory(FrontKind kind) {
  const auto output = RunSelf({std::string(kIdleMemoryChildOption), std::string(FrontName(kind))},
                              std::chrono::duration_cast<std::chrono::milliseconds>(kMemoryChildTimeout));
  std::int64_t direct_growth = 0;
  std::int64_t first_growth = 0;
  std::int64_t second_growth = 0;
  std::int64_t keep_alive_growth = 0;
  if (std::sscanf(output.c_str(), "direct=%ld quorvan_first=%ld quorvan_second=%ld keep_alive=%ld", &direct_growth,
                  &first_growth, &second_growth, &keep_alive_growth) != 4)
    throw BenchError(fmt::format("unexpected output of the memory child: {:?}", output));
  const double direct_per_tunnel = static_cast<double>(direct_growth) / kIdleTunnels;
  const auto quorvan_share = [&](std::int64_t growth, unsigned tunnels) {
    return static_cast<double>(growth) / tunnels - direct_per_tunnel;
  };
  return {.direct_path_bytes = direct_per_tunnel,
          .quorvan_bytes = quorvan_share(first_growth + second_growth, kIdleTunnels),
          .first_half_bytes = quorvan_share(first_growth, kIdleTunnels / 2),
          .second_half_bytes = quorvan_share(second_growth, kIdleTunnels - kIdleTunnels / 2),
          .keep_alive_bytes = kind == FrontKind::Http
                                  ? std::optional(static_cast<double>(keep_alive_growth) / kIdleKeepAlive)
                                  : std::nullopt};
}

int RunIdleMemoryChild(std::string_view front) {
  if (front != "socks5" && front != "http") {
    fmt::print(stderr, "quorvan_bench: {} takes socks5 or http\n", kIdleMemoryChildOption);
    return 2;
  }
  try {
    MeasureInThisProcess(front == "http" ? FrontKind::Http : FrontKind::Socks5);
    return 0;
  } catch (const std::exception& error) {
    fmt::print(stderr, "quorvan_bench: idle memory ({}): {}\n", front, error.what());
    return 1;
  }
}

}  // namespace zeq::bench
