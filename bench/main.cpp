// quorvan_bench: quorvan's throughput, rates and memory on loopback, beside
// the direct path through the same SOCKS5 server. See README.md.
#include <cstdio>
#include <ctime>
#include <exception>
#include <fstream>
#include <optional>
#include <string>
#include <string_view>
#include <thread>

#include <fmt/format.h>

#include "bench_error.h"
#include "bench_limits.h"
#include "direct_socks5_server.h"
#include "figures.h"
#include "idle_memory.h"
#include "loopback_services.h"
#include "process_memory.h"
#include "quorvan_front.h"
#include "report.h"

namespace zeq::bench {
namespace {

// New tunnels, forwarded requests and datagrams per second, over the direct path's.
constexpr double kRateRatioTarget = 0.9;

// quorvan runs one front at a time, so the SOCKS5 figures come first, then
// the HTTP ones, then the mixed front's rates beside them.
void MeasureInProcess(Report& report) {
  // This comes before the first socket is opened, because it throws when the hard limit is too low
  // and the run then ends before any figure has been taken.
  RaiseOpenFileLimit(kConcurrentDescriptorsNeeded);
  const LoopbackServices services;
  // Port 0 lets the system pick a free port, so the routes below must use the address that
  // Endpoint() reports.
  auto direct_server = DirectSocks5Server::Start({boost::asio::ip::address_v4::loopback(), 0});
  if (!direct_server) throw BenchError(fmt::format("direct SOCKS5 server: {}", direct_server.error().message()));
  const auto upstream = (*direct_server)->Endpoint();
  const TunnelRoute no_proxy{kNoProxy, TunnelProtocol::None, {}};
  const TunnelRoute direct{kDirect, TunnelProtocol::Socks5, upstream};
  const TunnelRoute direct_twice{kDirectTwice, TunnelProtocol::Socks5Twice, upstream};

  AddThreadHops(report);
  AddNoProxyTransfers(report, services);
  AddTunnelRate(report, no_proxy, services);
  AddTunnelRate(report, direct, services);
  AddTunnelRate(report, direct_twice, services);
  AddReferenceRequests(report, direct, services);
  AddDatagrams(report, kDirect, upstream, services);

  // Both AddTransfers calls below receive this object, and AddDirectTransfers gets it only after
  // the two fronts are done.
  DirectTransfers direct_transfers;
  {
    // The block sets the front's lifetime: leaving it destroys the front, which waits for
    // quorvan_run to return, and only then can the next one start.
    const QuorvanFront front(FrontKind::Socks5, upstream);
    const TunnelRoute route{kQuorvanSocks, TunnelProtocol::Socks5, front.Endpoint()};
    AddTransfers(report, direct, route, direct_twice, services, direct_transfers);
    AddConcurrentTransfers(report, direct, route, services);
    AddRoundTrip(report, direct, route, services);
    AddTunnelRate(report, route, services);
    AddDatagrams(report, kQuorvanSocks, front.Endpoint(), services);
  }
  {
    const QuorvanFront front(FrontKind::Http, upstream);
    const TunnelRoute route{kQuorvanHttp, TunnelProtocol::HttpConnect, front.Endpoint()};
    // The doubled direct path already had its turn in the SOCKS5 block, so none is passed here.
    AddTransfers(report, direct, route, std::nullopt, services, direct_transfers);
    AddConcurrentTransfers(report, direct, route, services);
    AddRoundTrip(report, direct, route, services);
    AddTunnelRate(report, route, services);
    AddProxiedRequests(report, kQuorvanHttp, front.Endpoint(), services);
  }
  {
    // Both tunnel routes name the same endpoint, since this one listener takes SOCKS5 and HTTP
    // clients alike.
    const QuorvanFront front(FrontKind::Mixed, upstream);
    AddTunnelRate(report, {kQuorvanMixedSocks, TunnelProtocol::Socks5, front.Endpoint()}, services);
    AddTunnelRate(report, {kQuorvanMixedHttp, TunnelProtocol::HttpConnect, front.Endpoint()}, services);
    AddProxiedRequests(report, kQuorvanMixedHttp, front.Endpoint(), services);
  }
  AddDirectTransfers(report, direct_transfers);
  // No target goes with this ratio: two direct relays in series show what a second hop costs by
  // itself, as a yardstick for the quorvan ratios.
  AddRatioToDirect(report, "new_tunnels", kDirectTwice);
  // With 1000 direct tunnels per second, the target of 0.9 asks for 900 through quorvan.
  AddRatioToDirect(report, "new_tunnels", kQuorvanSocks, kRateRatioTarget);
  AddRatioToDirect(report, "new_tunnels", kQuorvanHttp, kRateRatioTarget);
  AddRatioToDirect(report, "new_tunnels", kQuorvanMixedSocks, kRateRatioTarget);
  AddRatioToDirect(report, "new_tunnels", kQuorvanMixedHttp, kRateRatioTarget);
  // Each client count has a figure name of its own, so a ratio compares runs with equally many
  // clients.
  for (const unsigned clients : kRequestClients) {
    AddRatioToDirect(report, RequestFigure(clients), kQuorvanHttp, kRateRatioTarget);
    AddRatioToDirect(report, RequestFigure(clients), kQuorvanMixedHttp, kRateRatioTarget);
  }
  AddRatioToDirect(report, "udp_datagrams", kQuorvanSocks, kRateRatioTarget);
}

std::string Today() {
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  // tm_year counts from 1900 and tm_mon from 0, so 125 and 0 print as 2025-01.
  return fmt::format("{:04}-{:02}-{:02}", local.tm_year + 1900, local.tm_mon + 1, local.tm_mday);
}

// Other work on the machine weighs on the figures; the load says how much.
std::string LoadAverage() {
  std::ifstream loadavg("/proc/loadavg");
  std::string one, five, fifteen;
  // A file that cannot be opened makes the first read fail too, so that case also gives "unknown".
  // The values stay text and are printed as the kernel wrote them.
  if (!(loadavg >> one >> five >> fifteen)) return "unknown";
  return fmt::format("{} {} {}", one, five, fifteen);
}

int RunAll() {
  fmt::print("quorvan_bench  date {}  nproc {}  load average {}\n", Today(), std::thread::hardware_concurrency(),
             LoadAverage());
  // Piped output is usually buffered in full; the flush shows the heading before the long
  // measurements begin.
  std::fflush(stdout);
  Report report;
  // It lives from before the first front until after the last, so the context pointer held by the
  // log callback stays valid throughout every run in this process.
  const QuorvanErrorLog errors;
  try {
    MeasureInProcess(report);
  } catch (const std::exception& error) {
    // The report was filled by reference, so the figures added before the exception are still
    // printed. The idle memory figures are skipped.
    fmt::print(stderr, "quorvan_bench: {}\n", error.what());
    report.Print();
    return 1;
  }
  // After the in-process figures, so that the children inherit no listener.
  AddIdleMemory(report, FrontKind::Socks5, kQuorvanSocks);
  AddIdleMemory(report, FrontKind::Http, kQuorvanHttp);
  report.Print();
  // The count covers more than the lines below it: 12 records print as 12, followed by the five
  // samples kept.
  fmt::print("quorvan error records: {}\n", errors.Count());
  for (const auto& line : errors.Samples()) fmt::print("  {}\n", line);
  return 0;
}

}  // namespace
}  // namespace zeq::bench

int main(int argc, char** argv) {
  const std::string_view option = argc > 1 ? argv[1] : "";
  // This has to come before the argument count check, which would reject the child's two arguments
  // as wrong usage.
  if (argc == 3 && option == zeq::bench::kIdleMemoryChildOption) return zeq::bench::RunIdleMemoryChild(argv[2]);
  if (argc != 1) {
    fmt::print(stderr, "usage: quorvan_bench\n");
    return 2;
  }
  return zeq::bench::RunAll();
}
