// quorvan-cli: runs a quorvan proxy from the command line through the
// library's C interface, printing its log lines.
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <fmt/format.h>

#include "cli_config.h"
#include "cli_options.h"
#include "config_files.h"
#include "proxy_run.h"
#include "quorvan_library.h"
#include "usage_error.h"

namespace quorvan::cli {
namespace {

std::optional<std::string> Environment(const char* name) {
  const char* value = std::getenv(name);
  if (value == nullptr) return std::nullopt;
  return std::string(value);
}

int ReportUsageError(std::string_view problem) {
  fmt::print(stderr, "quorvan-cli: {} (see quorvan-cli --help)\n", problem);
  return kExitUsage;
}

// The version the build gives, then the one of the library actually loaded,
// which may differ; a library older than 1.1 cannot tell its own.
int PrintVersion() {
  fmt::print("quorvan-cli {}\nbuilt against the quorvan library {}\n", QUORVAN_CLI_VERSION, QUORVAN_LIBRARY_VERSION);
  try {
    const auto library = QuorvanLibrary::Load();
    const auto version = library->Exports().version;
    if (version != nullptr) {
      fmt::print("loaded the quorvan library {}\n", version());
    } else {
      fmt::print("loaded a quorvan library older than 1.1, which does not report its version\n");
    }
    return kExitOk;
  } catch (const std::exception& error) {
    fmt::print(stderr, "quorvan-cli: {}\n", error.what());
    return kExitFailure;
  }
}

// Everything the run reads, checked before anything starts.
ConfigDocument CheckedConfig(const CliOptions& options) {
  ConfigDocument document =
      MergeConfig(options, ReadConfigText(options.config_file), ConfigSourceName(options.config_file));
  CheckRulesFileReadable(document);
  return document;
}

// The checked document on standard output, for a script or a person to read.
int PrintCheckedConfig(const CliOptions& options, const ConfigDocument& document) {
  fmt::print("{}\n", PrintableConfig(document, ConfigSourceName(options.config_file)));
  if (NeedsEmbeddedUpstream(document)) {
    fmt::print(stderr, "quorvan-cli: no server_addr: an embedded direct SOCKS5 server on 127.0.0.1 is the upstream\n");
  }
  fmt::print(stderr,
             "quorvan-cli: {} would run this configuration; the library checks the rules and the other members when "
             "it starts\n",
             UsesConfigExport(options) ? "quorvan_run_config" : "quorvan_run");
  return kExitOk;
}

int Main(const CommandLine& line) {
  switch (line.action) {
    case CommandLine::Action::ShowHelp: fmt::print("{}", kUsage); return kExitOk;
    case CommandLine::Action::ShowVersion: return PrintVersion();
    case CommandLine::Action::UsageError: return ReportUsageError(line.error);
    case CommandLine::Action::Run:
    case CommandLine::Action::Check: break;
  }
  CliOptions options = line.options;
  TakePasswordsFromEnvironment(options, &Environment);
  try {
    const ConfigDocument document = CheckedConfig(options);
    if (line.action == CommandLine::Action::Check) return PrintCheckedConfig(options, document);
    return RunProxy(options, document);
  } catch (const UsageError& error) {
    return ReportUsageError(error.what());
  } catch (const std::exception& error) {
    fmt::print(stderr, "quorvan-cli: {}\n", error.what());
    return kExitFailure;
  }
}

}  // namespace
}  // namespace quorvan::cli

int main(int argc, char** argv) {
  const std::vector<std::string_view> arguments(argv + (argc > 0 ? 1 : 0), argv + argc);
  return quorvan::cli::Main(quorvan::cli::ParseCommandLine(arguments));
}
