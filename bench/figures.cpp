#include "figures.h"

#include <algorithm>
#include <chrono>
#include <exception>
#include <functional>
#include <optional>

#include <fmt/format.h>

#include "bench_error.h"
#include "bench_limits.h"
#include "idle_memory.h"
#include "median.h"
#include "request_rate.h"
#include "round_trip.h"
#include "thread_hop.h"
#include "tunnel_rate.h"
#include "udp_rate.h"

namespace zeq::bench {
namespace {

// Throughput targets are lower bounds, while the memory and latency targets are upper bounds; each
// caller of Verdict picks the matching comparison.
constexpr double kThroughputRatioTarget = 0.95;
constexpr double kIdleTunnelTargetKiB = 16;
constexpr double kIdleKeepAliveTargetKiB = 8;
// 100 tunnels at once should keep up like one; 1000 may lose a little.
double ConcurrentRatioTarget(unsigned tunnels) { return tunnels <= 100 ? 0.95 : 0.9; }
constexpr double kAddedLatencyTargetMicros = 50;

// One direction of figure 1. The name is also the stem of derived rows, such as
// connect_upload_ratio and connect_upload_x100.
struct Transfer {
  Direction direction;
  const char* name;
  const char* what;
};
constexpr std::array<Transfer, 2> kTransfers{{
    {Direction::Upload, "connect_upload", "one stream, client to sink"},
    {Direction::Download, "connect_download", "one stream, source to client"},
}};

std::string Verdict(bool met) { return met ? "met" : "MISSED"; }

// Progress goes to standard error, so it does not mix with what is written to standard output.
void Announce(const std::string& name, const std::string& path) {
  fmt::print(stderr, "measuring {} ({})\n", name, path);
}

// Runs `measure` into a row; a failure leaves the row without a value.
void Measure(Report& report, Figure figure, const std::function<double()>& measure) {
  // Runs the measurement on the calling thread before returning, so callers may capture locals by
  // reference. Unsupported must be caught before std::exception, its base, or a refused feature
  // would look like an ordinary failure.
  Announce(figure.name, figure.path);
  try {
    figure.value = measure();
  } catch (const Unsupported& error) {
    figure.missing = "unsupported";
    figure.note = error.what();
  } catch (const std::exception& error) {
    figure.note = error.what();
  }
  report.Add(std::move(figure));
}

}  // namespace

void AddTransfers(Report& report, const TunnelRoute& direct, const TunnelRoute& route,
                  const std::optional<TunnelRoute>& reference, const LoopbackServices& services,
                  DirectTransfers& direct_transfers) {
  // The order fixes the indexes used below: 0 is direct, 1 is the judged route, 2 the optional
  // reference.
  std::vector<TunnelRoute> routes{direct, route};
  if (reference) routes.push_back(*reference);
  for (const auto& transfer : kTransfers) {
    Announce(transfer.name, fmt::format("{} in turns with {}", route.name, direct.name));
    try {
      const auto samples = MeasureInTurns(transfer.direction, routes, services.TcpDestination());
      // The direction's numeric value is the index, so it must stay below the array's size of 2.
      // Samples are appended, not replaced, so several calls add up; a measurement that throws
      // adds none.
      auto& direct_samples = direct_transfers[static_cast<std::size_t>(transfer.direction)];
      direct_samples.insert(direct_samples.end(), samples[0].begin(), samples[0].end());
      // Starts at 1, because the direct row is left to AddDirectTransfers.
      for (std::size_t i = 1; i < routes.size(); ++i) {
        // Both iterators are dereferenced below, so each route needs at least one sample.
        const auto& [low, high] = std::minmax_element(samples[i].begin(), samples[i].end());
        report.Add(
            {transfer.name, routes[i].name, "MB/s",
             fmt::format("{}, median of {} turns ({:.0f} to {:.0f})", transfer.what, kTransferTurns, *low, *high),
             Median(samples[i])});
        // Each turn is divided by the direct sample of the same turn, so a slow spell that hits
        // both mostly cancels out. With direct at 1000, 500, 1000 and the route at 970, 490, 960,
        // the ratios are 0.97, 0.98, 0.96; their median 0.97 meets the target of 0.95.
        std::vector<double> ratios;
        for (std::size_t turn = 0; turn < samples[i].size(); ++turn)
          ratios.push_back(samples[i][turn] / samples[0][turn]);
        const double ratio = Median(ratios);
        // Decided by name, so a reference needs a name different from the route's to escape the
        // verdict.
        const bool judged = routes[i].name == route.name;
        report.Add({std::string(transfer.name) + "_ratio", routes[i].name, "ratio",
                    judged ? fmt::format("median of per-turn ratios; target >= {}: {}", kThroughputRatioTarget,
                                         Verdict(ratio >= kThroughputRatioTarget))
                           : std::string("median of per-turn ratios; reference, no target"),
                    ratio});
      }
    } catch (const std::exception& error) {
      // Filed under the judged route without a value. The loop then goes on with the other
      // direction.
      report.Add({transfer.name, route.name, "MB/s", error.what()});
    }
  }
}

void AddDirectTransfers(Report& report, const DirectTransfers& direct_transfers) {
  for (const auto& transfer : kTransfers) {
    const auto& samples = direct_transfers[static_cast<std::size_t>(transfer.direction)];
    // Empty when no AddTransfers call succeeded in this direction; no row is added then.
    if (samples.empty()) continue;
    // The count comes from the samples, not from kTransferTurns, since it grows with each front:
    // two fronts of 3 turns give 6.
    report.Add({transfer.name, kDirect, "MB/s", fmt::format("{}, median of {} turns", transfer.what, samples.size()),
                Median(samples)});
  }
}

void AddNoProxyTransfers(Report& report, const LoopbackServices& services) {
  // Has no tunnel protocol and an empty server endpoint, so only the destination passed below
  // matters.
  const TunnelRoute no_proxy{kNoProxy, TunnelProtocol::None, {}};
  for (const auto& transfer : kTransfers) {
    Measure(report, {transfer.name, kNoProxy, "MB/s", fmt::format("{}, the client side's ceiling", transfer.what)},
            [&] { return MeasureTransfer(transfer.direction, no_proxy, services.TcpDestination()); });
  }
}

void AddConcurrentTransfers(Report& report, const TunnelRoute& direct, const TunnelRoute& route,
                            const LoopbackServices& services) {
  for (const unsigned tunnels : kConcurrentTunnels) {
    for (const auto& transfer : kTransfers) {
      const std::string name = fmt::format("{}_x{}", transfer.name, tunnels);
      const std::string what = fmt::format("{} streams at once, sum of their rates", tunnels);
      for (const TunnelRoute* measured : {&direct, &route}) {
        // A direct value already in the report is reused, so later fronts are compared with the
        // same measurement and the time is spent once.
        if (measured == &direct && report.Value(name, direct.name)) continue;
        Measure(report, {name, measured->name, "MB/s", what}, [&] {
          return MeasureConcurrentTransfers(transfer.direction, *measured, services.TcpDestination(), tunnels);
        });
      }
      const auto value = report.Value(name, route.name);
      const auto reference = report.Value(name, direct.name);
      // Without both values, or with a zero divisor, there is no ratio row.
      if (!value || !reference || *reference <= 0) continue;
      // The target depends on the count: 920 over 1000 MB/s gives 0.92, which is met with 1000
      // tunnels but missed with 100.
      const double ratio = *value / *reference;
      report.Add({name + "_ratio", route.name, "ratio",
                  fmt::format("{} / direct; target >= {}: {}", route.name, ConcurrentRatioTarget(tunnels),
                              Verdict(ratio >= ConcurrentRatioTarget(tunnels))),
                  ratio});
    }
  }
}

void AddRoundTrip(Report& report, const TunnelRoute& direct, const TunnelRoute& route,
                  const LoopbackServices& services) {
  const std::string what = fmt::format("median of {} round trips of {} bytes", kRoundTrips, kRoundTripBytes);
  for (const TunnelRoute* measured : {&direct, &route}) {
    if (measured == &direct && report.Value("tunnel_round_trip", direct.name)) continue;
    Measure(report, {"tunnel_round_trip", measured->name, "us", what},
            [&] { return MeasureRoundTripMicros(*measured, services.TcpDestination()); });
  }
  const auto value = report.Value("tunnel_round_trip", route.name);
  const auto reference = report.Value("tunnel_round_trip", direct.name);
  if (!value || !reference) return;
  // A difference, not a ratio: 130 us against 90 us adds 40 us, within the target of 50. Noise can
  // make it negative, which also counts as met.
  const double added = *value - *reference;
  report.Add({"added_latency", route.name, "us",
              fmt::format("over direct; target <= {} us: {}", kAddedLatencyTargetMicros,
                          Verdict(added <= kAddedLatencyTargetMicros)),
              added});
}

void AddThreadHops(Report& report) {
  const std::string what = fmt::format("median of {} round trips of one byte between two threads", kRoundTrips);
  // Both rows share one name, and the path column tells the placements apart.
  Measure(report, {"thread_hop_round_trip", "scheduler", "us", what + ", placed by the scheduler"},
          [] { return MeasureThreadHopRoundTripMicros(ThreadPlacement::Free); });
  Measure(report, {"thread_hop_round_trip", "one-cpu", "us", what + ", both on one CPU"},
          [] { return MeasureThreadHopRoundTripMicros(ThreadPlacement::OneCpu); });
}

// The proxied and reference rows share this name, for example http_requests_c16, so that they can
// be looked up and compared by path.
std::string RequestFigure(unsigned clients) { return fmt::format("http_requests_c{}", clients); }

void AddProxiedRequests(Report& report, const std::string& path, const boost::asio::ip::tcp::endpoint& http_front,
                        const LoopbackServices& services) {
  for (const unsigned clients : kRequestClients) {
    Measure(
        report,
        {RequestFigure(clients), path, "requests/s",
         fmt::format("{} keep-alive clients, GET in absolute form", clients)},
        [&] { return MeasureKeepAliveRequestRate(clients, http_front, TargetForm::Absolute, services.HttpOrigin()); });
  }
}

void AddReferenceRequests(Report& report, const TunnelRoute& direct, const LoopbackServices& services) {
  const auto origin = services.HttpOrigin();
  for (const unsigned clients : kRequestClients) {
    Measure(report,
            {RequestFigure(clients), kNoProxy, "requests/s",
             fmt::format("{} keep-alive clients straight to the origin", clients)},
            [&] { return MeasureKeepAliveRequestRate(clients, origin, TargetForm::Origin, origin); });
    Measure(report,
            {RequestFigure(clients), direct.name, "requests/s",
             fmt::format("{} clients, a fresh direct SOCKS5 tunnel per request", clients)},
            [&] { return MeasureTunnelPerRequestRate(clients, direct, origin); });
  }
}

void AddTunnelRate(Report& report, const TunnelRoute& route, const LoopbackServices& services) {
  Measure(report,
          {"new_tunnels", route.name, "tunnels/s",
           fmt::format("{} clients: open, 1-byte round trip, close", kTunnelClients)},
          [&] { return MeasureTunnelRate(route, services.TcpDestination()); });
}

void AddIdleMemory(Report& report, FrontKind kind, const std::string& path) {
  Announce("idle_tunnel_memory", path);
  try {
    const auto memory = MeasureIdleMemory(kind);
    // Bytes per tunnel to KiB: 12288 bytes become 12 KiB, within the target of 16.
    const double kib = memory.quorvan_bytes / 1024;
    report.Add(
        {"idle_tunnel_memory", path, "KiB/tunnel",
         fmt::format("{} tunnels; target <= {} KiB: {}; the direct path itself {:.1f} KiB/tunnel", kIdleTunnels,
                     kIdleTunnelTargetKiB, Verdict(kib <= kIdleTunnelTargetKiB), memory.direct_path_bytes / 1024),
         kib});
    // Near 1 when each tunnel costs the same however many are open.
    report.Add(
        {"idle_memory_linearity", path, "ratio",
         fmt::format("KiB/tunnel of the second {} over the first {} ({:.1f} / {:.1f})", kIdleTunnels - kIdleTunnels / 2,
                     kIdleTunnels / 2, memory.second_half_bytes / 1024, memory.first_half_bytes / 1024),
         memory.first_half_bytes > 0 ? std::optional(memory.second_half_bytes / memory.first_half_bytes)
                                     : std::nullopt});
    // No keep-alive measurement, no row; the two rows above stand by themselves.
    if (!memory.keep_alive_bytes) return;
    const double keep_alive_kib = *memory.keep_alive_bytes / 1024;
    report.Add({"idle_keep_alive_memory", path, "KiB/conn",
                fmt::format("{} connections waiting after one GET; target <= {} KiB: {}", kIdleKeepAlive,
                            kIdleKeepAliveTargetKiB, Verdict(keep_alive_kib <= kIdleKeepAliveTargetKiB)),
                keep_alive_kib});
  } catch (const std::exception& error) {
    report.Add({"idle_tunnel_memory", path, "KiB/tunnel", error.what()});
  }
}

void AddDatagrams(Report& report, const std::string& path, const boost::asio::ip::tcp::endpoint& socks_server,
                  const LoopbackServices& services) {
  // Filled by the lambda, because Measure passes on only one number and the loss row needs the
  // other counts. It is read only once the rate row has a value, so a failed run does not report
  // the loss of an empty result.
  DatagramResult result;
  Measure(report,
          {"udp_datagrams", path, "datagrams/s",
           fmt::format("{}-byte payloads, window {}", kDatagramPayload, kDatagramWindow)},
          [&] {
            result = MeasureUdpAssociate(socks_server, services.UdpEcho());
            return result.answered_per_second;
          });
  if (!report.Value("udp_datagrams", path)) return;
  report.Add({"udp_loss", path, "%",
              fmt::format("{} of {} unanswered within {} ms, {} of them answered later", result.lost, result.sent,
                          std::chrono::milliseconds(kDatagramLossTimeout).count(), result.late),
              result.LossPercent()});
}

// Needs a row of the same name under kDirect. Without a target the ratio is reported with no
// verdict; 450 over 500 gives 0.9, which would miss a target of 0.95.
void AddRatioToDirect(Report& report, const std::string& name, const std::string& path, std::optional<double> target) {
  const auto value = report.Value(name, path);
  const auto direct = report.Value(name, kDirect);
  if (!value || !direct || *direct <= 0) return;
  const double ratio = *value / *direct;
  std::string note = fmt::format("{} / direct", path);
  if (target) note += fmt::format("; target >= {}: {}", *target, Verdict(ratio >= *target));
  report.Add({name + "_ratio", path, "ratio", std::move(note), ratio});
}

}  // namespace zeq::bench
