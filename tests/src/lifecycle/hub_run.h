// One quorvan_run on a thread of its own, as a client drives it, with what
// its ListenCallback reported.
#pragma once

#include <chrono>
#include <cstdint>
#include <future>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include "quorvan_library.h"

namespace quorvan::test {

struct RunArguments {
  std::uint32_t source_type = 0;
  std::string listen = "127.0.0.1:0";
  std::string server = "127.0.0.1:1080";
  std::uint32_t verbosity = 3;
  bool with_listen_callback = true;
  // Set: the run goes through quorvan_run_config with this document, and the
  // fields above but the callback play no part.
  std::optional<std::string> config_json;
};

class HubRun {
 public:
  HubRun(const cli::QuorvanExports& quorvan, RunArguments arguments);
  HubRun(const HubRun&) = delete;
  HubRun& operator=(const HubRun&) = delete;
  // Joins; a run still going after a grace period is asked to stop first, so
  // that a failing test ends instead of hanging.
  ~HubRun();

  // The port of the ListenCallback, once it was called.
  std::optional<std::uint16_t> WaitForPort(std::chrono::milliseconds timeout = std::chrono::seconds(5));
  // quorvan_run's result once it has returned, joining its thread.
  std::optional<std::int32_t> WaitForResult(std::chrono::milliseconds timeout = std::chrono::seconds(5));

  int ListenCalls() const;
  // Whether every ListenCallback call came on the thread that ran quorvan_run.
  bool ListenCalledOnRunThread() const;

 private:
  static void OnListen(std::uint16_t port, void* context);

  const cli::QuorvanExports& quorvan_;
  RunArguments arguments_;
  mutable std::mutex mutex_;
  int listen_calls_ = 0;
  bool listen_on_run_thread_ = true;
  std::promise<std::uint16_t> port_;
  std::shared_future<std::uint16_t> port_future_ = port_.get_future().share();
  std::future<std::int32_t> result_;
  std::thread::id run_thread_;
  std::thread thread_;
};

}  // namespace quorvan::test
