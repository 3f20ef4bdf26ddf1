/*
 * Times small exchanges through one tunnel that has already carried a byte each way, so connection
 * setup stays out of the samples. Taking the median keeps a few slow trips from shifting the
 * result.
 */
#include "round_trip.h"

#include <chrono>
#include <cstdint>
#include <vector>

#include "bench_limits.h"
#include "median.h"

namespace zeq::bench {

double MeasureRoundTripMicros(const TunnelRoute& route, const boost::asio::ip::tcp::endpoint& destination) {
  auto socket = OpenEchoedTunnel(route, destination);
  std::vector<std::uint8_t> request(kRoundTripBytes, 0x5A);
  std::vector<std::uint8_t> answer(kRoundTripBytes);
  std::vector<double> micros;
  // Reserved up front so that no reallocation falls between samples.
  micros.reserve(kRoundTrips);
  for (unsigned i = 0; i < kRoundTrips; ++i) {
    const auto start = std::chrono::steady_clock::now();
    socket.SendAll(request);
    socket.ReceiveExactly(answer);
    const std::chrono::duration<double, std::micro> elapsed = std::chrono::steady_clock::now() - start;
    micros.push_back(elapsed.count());
  }
  return Median(micros);
}

}  // namespace zeq::bench
