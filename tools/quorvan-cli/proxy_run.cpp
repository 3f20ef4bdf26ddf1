#include "proxy_run.h"

#include <condition_variable>
#include <cstdio>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include <fmt/format.h>
#include <boost/asio/ip/address_v4.hpp>

#include "direct_socks5_server.h"
#include "quorvan.h"
#include "quorvan_library.h"
#include "stop_signal.h"

namespace quorvan::cli {
namespace {

// Records go to standard error, so that standard output carries only what a
// script reads: the announcements below.
void PrintLogLine(std::uint32_t, const char* message, void*) {
  std::fputs(message, stderr);
  std::fputc('\n', stderr);
  std::fflush(stderr);
}

// Whether the run has bound its socket yet; a stop before that would find no
// hub and be lost.
class RunProgress {
 public:
  static void OnListen(std::uint16_t port, void* context) {
    fmt::print("quorvan-cli: proxy listening on port {}\n", port);
    std::fflush(stdout);
    static_cast<RunProgress*>(context)->Mark(&RunProgress::listening_);
  }

  void MarkFinished() { Mark(&RunProgress::finished_); }

  // True when the run is listening and has not finished.
  bool WaitUntilListeningOrFinished() {
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [this] { return listening_ || finished_; });
    return !finished_;
  }

 private:
  void Mark(bool RunProgress::*flag) {
    {
      std::lock_guard lock(mutex_);
      this->*flag = true;
    }
    changed_.notify_all();
  }

  std::mutex mutex_;
  std::condition_variable changed_;
  bool listening_ = false;
  bool finished_ = false;
};

int ExitCodeOf(std::int32_t run_result, const char* export_name, decltype(&::quorvan_run_result_text) result_text) {
  if (run_result == QUORVAN_RUN_STOPPED) return kExitOk;
  if (run_result == QUORVAN_RUN_INVALID_ARGUMENT) {
    fmt::print(stderr, "quorvan-cli: {} returned {}: the library refused the configuration (see quorvan-cli --help)\n",
               export_name, run_result);
    return kExitUsage;
  }
  // A library older than 1.1 has no texts for its results.
  if (result_text != nullptr) {
    fmt::print(stderr, "quorvan-cli: {} returned {}: {}\n", export_name, run_result, result_text(run_result));
  } else {
    fmt::print(stderr, "quorvan-cli: {} returned {}\n", export_name, run_result);
  }
  return kExitFailure;
}

}  // namespace

int RunProxy(const CliOptions& options, const ConfigDocument& document) {
  StopSignal stop_signal;
  const auto library = QuorvanLibrary::Load();
  const QuorvanExports& quorvan = library->Exports();
  quorvan.set_log_callback(&PrintLogLine, nullptr);

  std::unique_ptr<zeq::DirectSocks5Server> embedded_upstream;
  std::string server = options.server.value_or("");
  if (NeedsEmbeddedUpstream(document)) {
    auto started = zeq::DirectSocks5Server::Start({boost::asio::ip::address_v4::loopback(), 0});
    if (!started) {
      fmt::print(stderr, "quorvan-cli: cannot start the embedded SOCKS5 server: {}\n", started.error().message());
      return kExitFailure;
    }
    embedded_upstream = std::move(*started);
    server = fmt::format("127.0.0.1:{}", embedded_upstream->Endpoint().port());
    fmt::print("quorvan-cli: embedded upstream SOCKS5 server on {}\n", server);
    std::fflush(stdout);
  }

  const bool use_config = UsesConfigExport(options);
  RunProgress progress;
  std::int32_t run_result = 0;
  std::thread runner([&] {
    if (use_config) {
      const std::string config = ConfigJson(document, server);
      run_result = quorvan.run_config(config.c_str(), &RunProgress::OnListen, &progress);
    } else {
      run_result = quorvan.run(options.source_type, options.listen.c_str(), server.c_str(), options.verbosity,
                               &RunProgress::OnListen, &progress);
    }
    progress.MarkFinished();
    stop_signal.Wake();
  });

  if (stop_signal.Wait() && progress.WaitUntilListeningOrFinished()) quorvan.stop();
  runner.join();
  quorvan.set_log_callback(nullptr, nullptr);
  // A front that failed by itself stays registered until a stop clears it;
  // that stop's own failure record says nothing the user needs.
  if (run_result == QUORVAN_RUN_FAILED) quorvan.stop();
  if (embedded_upstream) embedded_upstream->Stop();
  return ExitCodeOf(run_result, use_config ? "quorvan_run_config" : "quorvan_run", quorvan.run_result_text);
}

}  // namespace quorvan::cli
