/*
 * Moves bulk data through tunnels and turns byte counts into rates. An upload writes until its
 * time or byte limit, half-closes and checks the sink's count against its own; a download reads
 * until its limit, sends a stop byte and reads on to the end of the stream. Concurrent transfers
 * meet at a latch and leave their results in one slot per thread, with failures carried back to
 * the caller as exception pointers.
 */
#include "throughput.h"

#include <array>
#include <chrono>
#include <cstdint>
#include <exception>
#include <latch>
#include <numeric>
#include <thread>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "bench_error.h"
#include "bench_limits.h"
#include "destination_protocol.h"

namespace zeq::bench {
namespace {

using Clock = std::chrono::steady_clock;

// The clock is read here, so the call itself marks the end of the transfer: 500,000,000 bytes in
// 0.25 s give 2000 MB/s.
double MegabytesPerSecond(std::uint64_t bytes, Clock::time_point start) {
  const std::chrono::duration<double> elapsed = Clock::now() - start;
  return static_cast<double>(bytes) / elapsed.count() / 1e6;
}

// Both transfers start on a tunnel that is open but has carried nothing yet.
double MeasureUpload(ClientSocket socket) {
  socket.SendAll(std::array<std::uint8_t, 1>{kSinkMode});
  const std::vector<std::uint8_t> chunk(kTransferChunk, 0xA5);
  const auto start = Clock::now();
  const auto stop_at = start + kTransferTime;
  std::uint64_t sent = 0;
  while (sent < kMaxTransferBytes && Clock::now() < stop_at) {
    socket.SendAll(chunk);
    sent += chunk.size();
  }
  // The half-close tells the sink to stop counting and reply; without it both sides would wait for
  // each other.
  socket.ShutdownSend();
  std::array<std::uint8_t, 8> count_bytes{};
  socket.ReceiveExactly(count_bytes);
  const double rate = MegabytesPerSecond(sent, start);
  std::uint64_t counted = 0;
  // Most significant byte first: six zeros followed by 0x01 0x02 give 1 << 8 | 2 = 258.
  for (const auto byte : count_bytes) counted = counted << 8 | byte;
  if (counted != sent) throw BenchError(fmt::format("the sink received {} of {} bytes", counted, sent));
  return rate;
}

double MeasureDownload(ClientSocket socket) {
  // The same byte serves twice: first it selects source mode, later it asks the source to stop.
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
  // An end of stream before the stop byte means the transfer was cut short, so no rate is
  // reported.
  if (!stopped) throw BenchError(fmt::format("the source ended its stream after {} bytes", received));
  return MegabytesPerSecond(received, start);
}

double Transfer(Direction direction, ClientSocket socket) {
  return direction == Direction::Upload ? MeasureUpload(std::move(socket)) : MeasureDownload(std::move(socket));
}

}  // namespace

double MeasureTransfer(Direction direction, const TunnelRoute& route,
                       const boost::asio::ip::tcp::endpoint& destination) {
  return Transfer(direction, OpenTunnel(route, destination));
}

double MeasureConcurrentTransfers(Direction direction, const TunnelRoute& route,
                                  const boost::asio::ip::tcp::endpoint& destination, unsigned tunnels) {
  std::vector<double> rates(tunnels);
  std::vector<std::exception_ptr> failures(tunnels);
  // Every tunnel is open before the first byte moves, so that the transfers
  // overlap for their whole time.
  std::latch all_open(tunnels);
  {
    std::vector<std::jthread> threads;
    for (unsigned i = 0; i < tunnels; ++i) {
      threads.emplace_back([&, i] {
        bool arrived = false;
        try {
          auto socket = OpenTunnel(route, destination);
          arrived = true;
          all_open.arrive_and_wait();
          rates[i] = Transfer(direction, std::move(socket));
        } catch (...) {
          // A thread that could not open its tunnel still counts down, or the others would stay
          // blocked: with 4 tunnels and 1 failure, 3 arrive and 1 counts down. One that fails
          // after arriving must not count twice, hence the flag.
          if (!arrived) all_open.count_down();
          failures[i] = std::current_exception();
        }
      });
    }
  }
  // The threads were joined at the end of the block above, so the slots can be read without a
  // lock. The failure with the lowest index is rethrown.
  for (const auto& failure : failures) {
    if (failure) std::rethrow_exception(failure);
  }
  return std::accumulate(rates.begin(), rates.end(), 0.0);
}

std::vector<std::vector<double>> MeasureInTurns(Direction direction, const std::vector<TunnelRoute>& routes,
                                                const boost::asio::ip::tcp::endpoint& destination) {
  std::vector<std::vector<double>> samples(routes.size());
  for (unsigned turn = 0; turn < kTransferTurns; ++turn) {
    for (std::size_t i = 0; i < routes.size(); ++i) {
      try {
        samples[i].push_back(MeasureTransfer(direction, routes[i], destination));
      } catch (const std::exception& error) {
        // One failing route ends the whole series, and the new message names it.
        throw BenchError(fmt::format("{}: {}", routes[i].name, error.what()));
      }
    }
  }
  return samples;
}

}  // namespace zeq::bench
