// The command line of quorvan-cli.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace quorvan::cli {

inline constexpr int kExitOk = 0;
inline constexpr int kExitFailure = 1;
inline constexpr int kExitUsage = 2;

extern const std::string_view kUsage;

struct CliOptions {
  // quorvan_run's source type: 0 HTTP, 1 SOCKS5.
  std::uint32_t source_type = 0;
  std::string listen = "127.0.0.1:8080";
  // Absent: an embedded direct SOCKS5 server is the upstream.
  std::optional<std::string> server;
  std::uint32_t verbosity = 3;
};

struct CommandLine {
  enum class Action { Run, ShowHelp, UsageError };
  Action action = Action::Run;
  CliOptions options;
  std::string error;
};

// `arguments` excludes the program name. Addresses are checked by the library.
CommandLine ParseCommandLine(std::span<const std::string_view> arguments);

}  // namespace quorvan::cli
