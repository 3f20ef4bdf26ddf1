// quorvan-cli: runs a quorvan proxy from the command line through the
// library's C interface, printing its log lines.
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <filesystem>
#include <fstream>
#include <memory>
#include <mutex>
#include <optional>
#include <sstream>
#include <stdexcept>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include <fmt/format.h>
#include <boost/asio/ip/address_v4.hpp>

#include "cli_config.h"
#include "cli_options.h"
#include "direct_socks5_server.h"
#include "quorvan.h"
#include "quorvan_library.h"
#include "stop_signal.h"

namespace quorvan::cli {
namespace {

void PrintLogLine(std::uint32_t, const char* message, void*) {
  std::fputs(message, stdout);
  std::fputc('\n', stdout);
  std::fflush(stdout);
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

std::optional<std::string> Environment(const char* name) {
  const char* value = std::getenv(name);
  if (value == nullptr) return std::nullopt;
  return std::string(value);
}

// Without --config the document is the empty object. Throws
// std::runtime_error naming the file when it cannot be read.
std::string ReadConfigFile(const std::optional<std::string>& path) {
  if (!path) return "{}";
  // The command line is UTF-8 whatever the platform's narrow encoding is.
  std::ifstream file(std::filesystem::path(std::u8string(path->begin(), path->end())), std::ios::binary);
  std::ostringstream text;
  text << file.rdbuf();
  if (!file) throw std::runtime_error(fmt::format("cannot read the config file \"{}\"", *path));
  return text.str();
}

int RunProxy(const CliOptions& options) {
  StopSignal stop_signal;
  const auto library = QuorvanLibrary::LoadBesideExecutable();
  const QuorvanExports& quorvan = library->Exports();
  quorvan.set_log_callback(&PrintLogLine, nullptr);

  const bool use_config = UsesConfigExport(options);
  const std::string document = ReadConfigFile(options.config_file);
  std::unique_ptr<zeq::DirectSocks5Server> embedded_upstream;
  std::string server = options.server.value_or("");
  if (NeedsEmbeddedUpstream(options, document)) {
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

  RunProgress progress;
  std::int32_t run_result = 0;
  std::thread runner([&] {
    if (use_config) {
      const std::string config = ConfigJson(options, document, server);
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

  if (run_result != 0) {
    fmt::print(stderr, "quorvan-cli: quorvan_run returned {}\n", run_result);
    return kExitFailure;
  }
  return kExitOk;
}

}  // namespace
}  // namespace quorvan::cli

int main(int argc, char** argv) {
  using namespace quorvan::cli;
  const std::vector<std::string_view> arguments(argv + (argc > 0 ? 1 : 0), argv + argc);
  const CommandLine line = ParseCommandLine(arguments);
  switch (line.action) {
    case CommandLine::Action::ShowHelp: fmt::print("{}", kUsage); return kExitOk;
    case CommandLine::Action::UsageError:
      fmt::print(stderr, "quorvan-cli: {}\n{}", line.error, kUsage);
      return kExitUsage;
    case CommandLine::Action::Run: break;
  }
  CliOptions options = line.options;
  TakePasswordsFromEnvironment(options, &Environment);
  try {
    return RunProxy(options);
  } catch (const std::exception& error) {
    fmt::print(stderr, "quorvan-cli: {}\n", error.what());
    return kExitFailure;
  }
}
