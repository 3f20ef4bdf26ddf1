/*
 * Bounces one byte between the calling thread and an echo thread and returns the median time. For
 * OneCpu both threads pin themselves to the CPU the caller was on at the start, and
 * AffinityRestore gives the caller its old CPU set back on return or throw. An error in the timing
 * loop is kept until the echo thread has been joined.
 */
#include "thread_hop.h"

#include <pthread.h>
#include <sched.h>

#include <array>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <thread>
#include <vector>

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/read.hpp>
#include <boost/asio/write.hpp>

#include "bench_error.h"
#include "bench_limits.h"
#include "median.h"

namespace zeq::bench {
namespace {

namespace asio = boost::asio;
using tcp = asio::ip::tcp;

void PinToCpu(pthread_t thread, std::size_t cpu) {
  cpu_set_t set;
  CPU_ZERO(&set);
  CPU_SET(cpu, &set);
  if (pthread_setaffinity_np(thread, sizeof set, &set) != 0) throw BenchError("cannot pin a thread to one CPU");
}

// Restores the calling thread's CPU set when the measurement ends.
class AffinityRestore {
 public:
  AffinityRestore() {
    if (pthread_getaffinity_np(pthread_self(), sizeof saved_, &saved_) != 0) throw BenchError("cannot read CPU set");
  }
  ~AffinityRestore() { pthread_setaffinity_np(pthread_self(), sizeof saved_, &saved_); }
  AffinityRestore(const AffinityRestore&) = delete;
  AffinityRestore& operator=(const AffinityRestore&) = delete;

 private:
  cpu_set_t saved_;
};

}  // namespace

double MeasureThreadHopRoundTripMicros(ThreadPlacement placement) {
  asio::io_context context;
  tcp::acceptor acceptor(context, tcp::endpoint(asio::ip::address_v4::loopback(), 0));
  tcp::socket near(context);
  // This blocking connect can finish before accept() is called, because the kernel completes the
  // handshake for a listening socket and queues the connection.
  near.connect(acceptor.local_endpoint());
  tcp::socket far = acceptor.accept();
  near.set_option(tcp::no_delay(true));
  far.set_option(tcp::no_delay(true));

  // Must come before the pinning below, or it would save the one-CPU set as the one to restore.
  const AffinityRestore restore;
  const int current = sched_getcpu();
  if (current < 0) throw BenchError("cannot tell which CPU runs this thread");
  const auto cpu = static_cast<std::size_t>(current);
  if (placement == ThreadPlacement::OneCpu) PinToCpu(pthread_self(), cpu);
  // Echoes every byte until the near end closes.
  std::thread echo([&far, placement, cpu] {
    if (placement == ThreadPlacement::OneCpu) PinToCpu(pthread_self(), cpu);
    std::array<std::uint8_t, 1> byte{};
    boost::system::error_code error;
    while (asio::read(far, asio::buffer(byte), error) == 1 && asio::write(far, asio::buffer(byte), error) == 1) {
    }
  });

  std::vector<double> micros;
  micros.reserve(kRoundTrips);
  std::array<std::uint8_t, 1> byte{0x5A};
  boost::system::error_code error;
  for (unsigned i = 0; i < kRoundTrips && !error; ++i) {
    const auto start = std::chrono::steady_clock::now();
    if (asio::write(near, asio::buffer(byte), error) == 1) asio::read(near, asio::buffer(byte), error);
    const std::chrono::duration<double, std::micro> elapsed = std::chrono::steady_clock::now() - start;
    // A failed trip still adds a sample, but the error ends the loop and the throw below discards
    // them all.
    micros.push_back(elapsed.count());
  }
  boost::system::error_code ignored;
  // Ending the stream makes the echo thread's read return 0, which ends its loop; without this,
  // join() would keep waiting.
  near.shutdown(tcp::socket::shutdown_send, ignored);
  echo.join();
  // Thrown only after join(), since destroying a joinable std::thread calls std::terminate.
  if (error) throw BenchError("thread hop: " + error.message());
  return Median(micros);
}

}  // namespace zeq::bench
