// quorvan driven through its C interface in this process: quorvan_run on a
// thread of its own, listening on a loopback port the system picks, at
// verbosity 1 (Error) so that logging does not weigh on the figures.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <boost/asio/ip/tcp.hpp>

namespace zeq::bench {

// quorvan_run's numbers; Mixed, which it does not number, runs through
// quorvan_run_config.
enum class FrontKind : std::uint32_t { Http = 0, Socks5 = 1, Mixed = 2 };

// Error records of every run, for the report: a figure means little if the
// proxy failed connections meanwhile.
class QuorvanErrorLog {
 public:
  // Registers itself as quorvan's log callback; unregisters on destruction.
  QuorvanErrorLog();
  QuorvanErrorLog(const QuorvanErrorLog&) = delete;
  QuorvanErrorLog& operator=(const QuorvanErrorLog&) = delete;
  ~QuorvanErrorLog();

  std::uint64_t Count() const;
  // The first few lines, as received.
  std::vector<std::string> Samples() const;

 private:
  static void Receive(std::uint32_t level, const char* message, void* context);

  mutable std::mutex mutex_;
  std::uint64_t count_ = 0;
  std::vector<std::string> samples_;
};

class QuorvanFront {
 public:
  // Throws BenchError when the run fails or announces no port in time.
  QuorvanFront(FrontKind kind, const boost::asio::ip::tcp::endpoint& upstream);
  QuorvanFront(const QuorvanFront&) = delete;
  QuorvanFront& operator=(const QuorvanFront&) = delete;
  // Stops the run and waits for quorvan_run to return.
  ~QuorvanFront();

  boost::asio::ip::tcp::endpoint Endpoint() const { return endpoint_; }

 private:
  struct RunState {
    std::mutex mutex;
    std::condition_variable changed;
    std::optional<std::uint16_t> port;
    std::optional<std::int32_t> result;
  };
  static void OnListen(std::uint16_t port, void* context);
  void StopAndJoin();

  RunState state_;
  std::thread thread_;
  boost::asio::ip::tcp::endpoint endpoint_;
};

}  // namespace zeq::bench
