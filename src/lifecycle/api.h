// Run and stop: one hub at a time, a runtime per run, and the running slot
// through which stop reaches the running hub's quit signal.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/awaitable.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/system/error_code.hpp>

#include "base/config.h"
#include "base/quit_signal.h"
#include "base/traffic_counters.h"
#include "listen/connection_pool.h"
#include "listen/front_context.h"
#include "quorvan.h"

namespace quorvan::api {

// One run's runtime: the calling thread drives `main` (main entry, accept
// loop); the connection tasks run on the pool.
struct RunRuntime {
  RunRuntime();

  // Shared with the run's quit channel: the slot may hold the channel's
  // sender after the run has ended, and a channel must not outlive the
  // context its completions run on.
  std::shared_ptr<boost::asio::io_context> main;
  // Declared last so it goes first: connection tasks never outlive the pool.
  ConnectionPool connections;
};

// Each factory reports a failed creation by throwing.
struct RuntimeFactories {
  std::function<std::unique_ptr<RunRuntime>()> run;
  std::function<std::unique_ptr<boost::asio::io_context>()> stop;
};

RuntimeFactories DefaultRuntimeFactories();

// Empty, or the QuitSender of the hub registered last. A run claims it before
// creating its runtime, so a second run is refused even while the first is
// still starting; stop sees only a registered sender.
class RunningSlot {
 public:
  bool TryClaim();
  void Register(QuitSender sender);
  void Unclaim();
  QuitSender Take();

 private:
  std::mutex mutex_;
  QuitSender sender_;
  bool claimed_ = false;
};

class Hub {
 public:
  explicit Hub(RuntimeFactories factories = DefaultRuntimeFactories());

  // Blocks until the front has ended and the runtime is shut down.
  std::int32_t Run(Config config, ListenAnnouncement announce);
  // Returns once the quit message is handed over; never waits for the run.
  std::int32_t Stop();
  // The counters of the run started last, also once it has ended; zero
  // before the first run. Any thread may read them at any time.
  TrafficTotals Traffic() const noexcept;

 private:
  boost::asio::awaitable<boost::system::error_code> RunSteps(Config config, ListenAnnouncement announce,
                                                             RunRuntime& runtime, bool& registered);

  RuntimeFactories factories_;
  RunningSlot slot_;
  std::atomic<std::shared_ptr<const RunTraffic>> traffic_;
};

Hub& ProcessHub();

}  // namespace quorvan::api
