#include "throughput.h"

#include <array>
#include <chrono>
#include <cstdint>
#include <exception>
#include <vector>

#include <fmt/format.h>

#include "bench_error.h"
#include "bench_limits.h"
#include "destination_protocol.h"

namespace zeq::bench {
namespace {

using Clock = std::chrono::steady_clock;

double MegabytesPerSecond(std::uint64_t bytes, Clock::time_point start) {
  const std::chrono::duration<double> elapsed = Clock::now() - start;
  return static_cast<double>(bytes) / elapsed.count() / 1e6;
}

double MeasureUpload(const TunnelRoute& route, const boost::asio::ip::tcp::endpoint& destination) {
  auto socket = OpenTunnel(route, destination);
  socket.SendAll(std::array<std::uint8_t, 1>{kSinkMode});
  const std::vector<std::uint8_t> chunk(kTransferChunk, 0xA5);
  const auto start = Clock::now();
  const auto stop_at = start + kTransferTime;
  std::uint64_t sent = 0;
  while (sent < kMaxTransferBytes && Clock::now() < stop_at) {
    socket.SendAll(chunk);
    sent += chunk.size();
  }
  socket.ShutdownSend();
  std::array<std::uint8_t, 8> count_bytes{};
  socket.ReceiveExactly(count_bytes);
  const double rate = MegabytesPerSecond(sent, start);
  std::uint64_t counted = 0;
  for (const auto byte : count_bytes) counted = counted << 8 | byte;
  if (counted != sent) throw BenchError(fmt::format("the sink received {} of {} bytes", counted, sent));
  return rate;
}

double MeasureDownload(const TunnelRoute& route, const boost::asio::ip::tcp::endpoint& destination) {
  auto socket = OpenTunnel(route, destination);
  const std::array<std::uint8_t, 1> stop{kSourceMode};
  socket.SendAll(stop);
  std::vector<std::uint8_t> buffer(kTransferChunk);
  const auto start = Clock::now();
  const auto stop_at = start + kTransferTime;
  std::uint64_t received = 0;
  bool stopped = false;
  for (;;) {
    const std::size_t n = socket.ReceiveSome(buffer);
    if (n == 0) break;
    received += n;
    if (!stopped && (received >= kMaxTransferBytes || Clock::now() >= stop_at)) {
      // Any byte tells the source to end its stream.
      socket.SendAll(stop);
      stopped = true;
    }
  }
  if (!stopped) throw BenchError(fmt::format("the source ended its stream after {} bytes", received));
  return MegabytesPerSecond(received, start);
}

}  // namespace

double MeasureTransfer(Direction direction, const TunnelRoute& route,
                       const boost::asio::ip::tcp::endpoint& destination) {
  return direction == Direction::Upload ? MeasureUpload(route, destination) : MeasureDownload(route, destination);
}

std::vector<std::vector<double>> MeasureInTurns(Direction direction, const std::vector<TunnelRoute>& routes,
                                                const boost::asio::ip::tcp::endpoint& destination) {
  std::vector<std::vector<double>> samples(routes.size());
  for (unsigned turn = 0; turn < kTransferTurns; ++turn) {
    for (std::size_t i = 0; i < routes.size(); ++i) {
      try {
        samples[i].push_back(MeasureTransfer(direction, routes[i], destination));
      } catch (const std::exception& error) {
        throw BenchError(fmt::format("{}: {}", routes[i].name, error.what()));
      }
    }
  }
  return samples;
}

}  // namespace zeq::bench
