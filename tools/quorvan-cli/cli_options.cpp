#include "cli_options.h"

#include <charconv>

#include <fmt/format.h>

namespace quorvan::cli {

const std::string_view kUsage =
    "usage: quorvan-cli [--front http|socks5|mixed] [--listen ADDR] [--server ADDR] [--verbosity N]\n"
    "                   [--config FILE] [--user NAME] [--password TEXT] [--upstream-user NAME]\n"
    "                   [--upstream-password TEXT] [--acl FILE]\n"
    "  --front      the local proxy's protocol, or mixed for both on one port (default http)\n"
    "  --listen     local address, \"127.0.0.1:8080\" or \"[::1]:8080\" (default 127.0.0.1:8080)\n"
    "  --server     upstream SOCKS5 server address; without it an embedded direct\n"
    "               SOCKS5 server on 127.0.0.1 is the upstream\n"
    "  --verbosity  0 off, 1 error, 2 warn, 3 info, 4 debug, 5 trace (default 3)\n"
    "  --config     the run's configuration in its JSON form (the \"config: \" record's);\n"
    "               the other options, when given, replace its members\n"
    "  --user, --password\n"
    "               the credentials the local proxy asks of its clients\n"
    "  --upstream-user, --upstream-password\n"
    "               the credentials sent to the upstream SOCKS5 server\n"
    "  --acl        the access rules file\n"
    "The passwords may come from the environment instead, QUORVAN_PASSWORD and\n"
    "QUORVAN_UPSTREAM_PASSWORD, which keeps them out of the process list; an option\n"
    "given on the command line wins over the environment.\n"
    "Ctrl-C or SIGTERM stops the proxy. Exit codes: 0 stopped cleanly, 1 failure, 2 usage error.\n";

namespace {

CommandLine UsageError(std::string error) {
  CommandLine line;
  line.action = CommandLine::Action::UsageError;
  line.error = std::move(error);
  return line;
}

std::optional<std::uint32_t> ParseSourceType(std::string_view text) {
  if (text == "http") return 0;
  if (text == "socks5") return 1;
  if (text == "mixed") return kMixedSourceType;
  return std::nullopt;
}

std::optional<std::uint32_t> ParseVerbosity(std::string_view text) {
  std::uint32_t value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (text.empty() || error != std::errc{} || end != text.data() + text.size() || value > 5) return std::nullopt;
  return value;
}

// The options whose value is taken as it stands, or null.
std::optional<std::string>* TextOption(CliOptions& options, std::string_view name) {
  if (name == "--server") return &options.server;
  if (name == "--config") return &options.config_file;
  if (name == "--user") return &options.user;
  if (name == "--password") return &options.password;
  if (name == "--upstream-user") return &options.upstream_user;
  if (name == "--upstream-password") return &options.upstream_password;
  if (name == "--acl") return &options.acl_file;
  return nullptr;
}

}  // namespace

CommandLine ParseCommandLine(std::span<const std::string_view> arguments) {
  CommandLine line;
  for (std::size_t i = 0; i < arguments.size(); ++i) {
    const std::string_view name = arguments[i];
    if (name == "--help" || name == "-h") {
      line.action = CommandLine::Action::ShowHelp;
      return line;
    }
    auto* text_option = TextOption(line.options, name);
    if (name != "--front" && name != "--listen" && name != "--verbosity" && text_option == nullptr) {
      return UsageError(fmt::format("unknown argument \"{}\"", name));
    }
    if (i + 1 == arguments.size()) return UsageError(fmt::format("{} needs a value", name));
    const std::string_view value = arguments[++i];
    if (text_option != nullptr) {
      *text_option = std::string(value);
    } else if (name == "--front") {
      const auto source_type = ParseSourceType(value);
      if (!source_type) return UsageError(fmt::format("--front must be http, socks5 or mixed, not \"{}\"", value));
      line.options.source_type = *source_type;
      line.options.front_given = true;
    } else if (name == "--listen") {
      line.options.listen = value;
      line.options.listen_given = true;
    } else {
      const auto verbosity = ParseVerbosity(value);
      if (!verbosity) return UsageError(fmt::format("--verbosity must be a number from 0 to 5, not \"{}\"", value));
      line.options.verbosity = *verbosity;
      line.options.verbosity_given = true;
    }
  }
  return line;
}

}  // namespace quorvan::cli
