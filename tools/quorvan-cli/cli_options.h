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

// HTTP and SOCKS5 on one port, which only quorvan_run_config runs.
inline constexpr std::uint32_t kMixedSourceType = 2;

struct CliOptions {
  // quorvan_run's source type, 0 HTTP or 1 SOCKS5, or kMixedSourceType.
  std::uint32_t source_type = 0;
  std::string listen = "127.0.0.1:8080";
  // Absent: an embedded direct SOCKS5 server is the upstream.
  std::optional<std::string> server;
  std::uint32_t verbosity = 3;
  // Which of the three above the command line gave, so that they replace the
  // members of a --config document; the defaults do not.
  bool front_given = false;
  bool listen_given = false;
  bool verbosity_given = false;

  // Any of these makes the run go through quorvan_run_config.
  std::optional<std::string> config_file;
  std::optional<std::string> user;
  std::optional<std::string> password;
  std::optional<std::string> upstream_user;
  std::optional<std::string> upstream_password;
  std::optional<std::string> acl_file;
};

struct CommandLine {
  // Check validates the configuration and prints it instead of running it.
  enum class Action { Run, Check, ShowHelp, ShowVersion, UsageError };
  Action action = Action::Run;
  CliOptions options;
  std::string error;
};

// `arguments` excludes the program name. Options take their value as the next
// argument or after "=" (--listen=127.0.0.1:0); --listen and --server must be
// IP socket addresses. --help and --version end the parsing.
CommandLine ParseCommandLine(std::span<const std::string_view> arguments);

}  // namespace quorvan::cli
