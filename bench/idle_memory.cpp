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
#include "loopback_services.h"
#include "process_memory.h"
#include "tunnel_route.h"

namespace zeq::bench {
namespace {

// Client, proxy (two) and destination ends of a direct tunnel, plus the
// client, two quorvan and two direct-server ends of a tunnel through
// quorvan; the rest is room for listeners, threads and the warm-up.
constexpr std::uint64_t kDescriptorsNeeded = (kIdleTunnels + kWarmUpTunnels) * (4 + 6) + 512;

std::string_view FrontName(FrontKind kind) { return kind == FrontKind::Http ? "http" : "socks5"; }

std::vector<ClientSocket> OpenIdleTunnels(const TunnelRoute& route, const boost::asio::ip::tcp::endpoint& destination,
                                          unsigned count) {
  std::vector<ClientSocket> tunnels;
  tunnels.reserve(count);
  for (unsigned i = 0; i < count; ++i) tunnels.push_back(OpenEchoedTunnel(route, destination));
  return tunnels;
}

// Growth of VmRSS while `tunnels` receives kIdleTunnels tunnels of `route`.
std::int64_t GrowthFromTunnels(const TunnelRoute& route, const boost::asio::ip::tcp::endpoint& destination,
                               std::vector<ClientSocket>& tunnels) {
  const auto before = ResidentBytes();
  tunnels = OpenIdleTunnels(route, destination, kIdleTunnels);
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
  std::vector<ClientSocket> direct_tunnels;
  std::vector<ClientSocket> quorvan_tunnels;
  const auto direct_growth = GrowthFromTunnels(direct, destination, direct_tunnels);
  const auto quorvan_growth = GrowthFromTunnels(through_quorvan, destination, quorvan_tunnels);
  fmt::print("direct={} quorvan={}\n", direct_growth, quorvan_growth);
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
  std::int64_t quorvan_growth = 0;
  if (std::sscanf(output.c_str(), "direct=%ld quorvan=%ld", &direct_growth, &quorvan_growth) != 2)
    throw BenchError(fmt::format("unexpected output of the memory child: {:?}", output));
  constexpr auto kTunnels = static_cast<double>(kIdleTunnels);
  return {.direct_path_bytes = static_cast<double>(direct_growth) / kTunnels,
          .quorvan_bytes = static_cast<double>(quorvan_growth - direct_growth) / kTunnels};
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
