/*
 * Runs quorvan on a thread inside the benchmark process and collects the error lines it logs. A
 * front's constructor starts the thread and blocks until the listen callback stores a port or the
 * run ends with a result; both are kept in RunState under its mutex, and each change wakes the
 * waiter. StopAndJoin serves the destructor and a failed start alike: it repeats the stop until
 * the result appears, then joins.
 */
#include "quorvan_front.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include <fmt/format.h>

#include "base/target_address.h"
#include "bench_error.h"
#include "bench_limits.h"
#include "quorvan.h"

namespace zeq::bench {
namespace {

constexpr std::uint32_t kVerbosityError = 1;
constexpr std::size_t kMaxSamples = 5;
// Every run after the first in a process reports this by design: the log sink
// can be installed only once.
constexpr std::string_view kSecondRunNotice = "Failed to set logger";

}  // namespace

// The callback gets this object's address as its context, so the object must stay in place until
// the destructor clears the callback.
QuorvanErrorLog::QuorvanErrorLog() { quorvan_set_log_callback(&QuorvanErrorLog::Receive, this); }

QuorvanErrorLog::~QuorvanErrorLog() { quorvan_set_log_callback(nullptr, nullptr); }

void QuorvanErrorLog::Receive(std::uint32_t, const char* message, void* context) {
  auto& log = *static_cast<QuorvanErrorLog*>(context);
  const std::string_view line(message);
  if (line.find(kSecondRunNotice) != std::string_view::npos) return;
  const std::lock_guard lock(log.mutex_);
  ++log.count_;
  // Each kept line is a copy, so nothing points into message after the return.
  if (log.samples_.size() < kMaxSamples) log.samples_.emplace_back(line);
}

std::uint64_t QuorvanErrorLog::Count() const {
  const std::lock_guard lock(mutex_);
  return count_;
}

std::vector<std::string> QuorvanErrorLog::Samples() const {
  const std::lock_guard lock(mutex_);
  return samples_;
}

QuorvanFront::QuorvanFront(FrontKind kind, const boost::asio::ip::tcp::endpoint& upstream) {
  const auto server = quorvan::EndpointText(upstream);
  // The server text is captured by value because the thread outlives this constructor's locals;
  // state_ stays valid because the thread is joined before the front goes away.
  thread_ = std::thread([this, kind, server] {
    // The doubled braces are fmt's escape for literal ones. Only the Mixed kind uses this text.
    const std::string config =
        fmt::format(R"({{"source_type": "{}", "listen_addr": "127.0.0.1:0", "server_addr": "{}", "verbosity": "{}"}})",
                    QUORVAN_SOURCE_TYPE_MIXED, server, QUORVAN_VERBOSITY_ERROR);
    const std::int32_t result = kind == FrontKind::Mixed
                                    ? quorvan_run_config(config.c_str(), &QuorvanFront::OnListen, &state_)
                                    : quorvan_run(static_cast<std::uint32_t>(kind), "127.0.0.1:0", server.c_str(),
                                                  kVerbosityError, &QuorvanFront::OnListen, &state_);
    const std::lock_guard lock(state_.mutex);
    state_.result = result;
    state_.changed.notify_all();
  });
  std::unique_lock lock(state_.mutex);
  // The predicate asks whether either optional holds a value, so a result of 0 also ends the wait.
  const bool settled = state_.changed.wait_for(lock, kStartTimeout, [this] { return state_.port || state_.result; });
  const auto port = state_.port;
  const auto result = state_.result;
  // StopAndJoin locks the same mutex, which is not recursive, so it must be free by then.
  lock.unlock();
  if (!port) {
    // A constructor that throws gets no destructor call, and destroying a joinable std::thread
    // would terminate the process.
    StopAndJoin();
    throw BenchError(settled ? fmt::format("quorvan_run returned {} before listening", *result)
                             : std::string("quorvan_run announced no port within 5 s"));
  }
  endpoint_ = {boost::asio::ip::address_v4::loopback(), *port};
}

QuorvanFront::~QuorvanFront() { StopAndJoin(); }

void QuorvanFront::OnListen(std::uint16_t port, void* context) {
  auto& state = *static_cast<RunState*>(context);
  const std::lock_guard lock(state.mutex);
  state.port = port;
  state.changed.notify_all();
}

void QuorvanFront::StopAndJoin() {
  if (!thread_.joinable()) return;
  // Also after a run that ended by itself: the slot is cleared only by a stop.
  // A run still starting has no hub to stop yet, hence the retries.
  const auto deadline = std::chrono::steady_clock::now() + kStartTimeout;
  std::unique_lock lock(state_.mutex);
  do {
    // The mutex is released during the stop because the run's thread needs it to announce its port
    // and to store its result.
    lock.unlock();
    quorvan_stop();
    lock.lock();
  } while (!state_.changed.wait_for(lock, 100ms, [this] { return state_.result.has_value(); }) &&
           std::chrono::steady_clock::now() < deadline);
  // The result is read once more under the lock, as it may have arrived just as the deadline
  // passed.
  const bool ended = state_.result.has_value();
  lock.unlock();
  if (!ended) {
    // Joining would hang the whole run; nothing sensible is left to measure.
    fmt::print(stderr, "quorvan_bench: quorvan_run did not return after quorvan_stop\n");
    // _Exit runs no destructors, so the thread that is still joinable is never destroyed; figures
    // not yet printed are lost.
    std::_Exit(1);
  }
  thread_.join();
}

}  // namespace zeq::bench
