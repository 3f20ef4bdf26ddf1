#include "cli_options.h"

#include <array>
#include <charconv>

#include <fmt/format.h>

#include "socket_address.h"

namespace quorvan::cli {

const std::string_view kUsage =
    "usage: quorvan-cli [--front http|socks5|mixed] [--listen ADDR] [--server ADDR] [--verbosity N]\n"
    "                   [--config FILE] [--user NAME] [--password TEXT] [--upstream-user NAME]\n"
    "                   [--upstream-password TEXT] [--acl FILE] [--check]\n"
    "       quorvan-cli --help | --version\n"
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
    "  --check      check the options, the --config file and the rules file, print\n"
    "               the configuration that would run (passwords masked) and exit\n"
    "  --version    print the versions of quorvan-cli, of the library it was built\n"
    "               for and of the library it loads\n"
    "An option's value follows it as the next argument or after \"=\" (--listen=ADDR).\n"
    "The passwords may come from the environment instead, QUORVAN_PASSWORD and\n"
    "QUORVAN_UPSTREAM_PASSWORD, which keeps them out of the process list; an option\n"
    "given on the command line wins over the environment.\n"
    "The proxy's log records go to standard error; the listening port to standard output.\n"
    "Ctrl-C, SIGTERM or SIGHUP stops the proxy. Exit codes: 0 stopped cleanly (or --check\n"
    "found no problem), 1 the run failed, 2 usage error (a bad option, address or\n"
    "configuration).\n";

namespace {

using Action = CommandLine::Action;
// An option's effect on the command line: the problem with its value, or the
// empty text.
using ApplyOption = std::string (*)(CommandLine& line, std::string_view value);

struct Option {
  std::string_view name;
  bool takes_value;
  ApplyOption apply;
};

std::optional<std::uint32_t> ParseSourceType(std::string_view text) {
  if (text == "http") return 0;
  if (text == "socks5") return 1;
  if (text == "mixed") return kMixedSourceType;
  return std::nullopt;
}

std::optional<std::uint32_t> ParseVerbosity(std::string_view text) {
  std::uint32_t value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  // from_chars stops at the first character that is not a digit, so the end check is what refuses
  // "3x". A sign or a leading space fails outright, and "9" parses but is over 5.
  if (text.empty() || error != std::errc{} || end != text.data() + text.size() || value > 5) return std::nullopt;
  return value;
}

template <Action kAction>
std::string SetAction(CommandLine& line, std::string_view) {
  line.action = kAction;
  return {};
}

// The options whose value is taken as it stands.
template <std::optional<std::string> CliOptions::*kMember>
std::string SetText(CommandLine& line, std::string_view value) {
  line.options.*kMember = std::string(value);
  return {};
}

std::string SetFront(CommandLine& line, std::string_view value) {
  const auto source_type = ParseSourceType(value);
  if (!source_type) return fmt::format("--front must be http, socks5 or mixed, not \"{}\"", value);
  line.options.source_type = *source_type;
  line.options.front_given = true;
  return {};
}

std::string SetListen(CommandLine& line, std::string_view value) {
  line.options.listen = value;
  line.options.listen_given = true;
  return SocketAddressProblem("--listen", value);
}

std::string SetServer(CommandLine& line, std::string_view value) {
  line.options.server = std::string(value);
  return SocketAddressProblem("--server", value);
}

std::string SetVerbosity(CommandLine& line, std::string_view value) {
  const auto verbosity = ParseVerbosity(value);
  if (!verbosity) return fmt::format("--verbosity must be a number from 0 to 5, not \"{}\"", value);
  line.options.verbosity = *verbosity;
  line.options.verbosity_given = true;
  return {};
}

constexpr auto kOptions = std::to_array<Option>({
    {"--help", false, &SetAction<Action::ShowHelp>},
    {"-h", false, &SetAction<Action::ShowHelp>},
    {"--version", false, &SetAction<Action::ShowVersion>},
    {"--check", false, &SetAction<Action::Check>},
    {"--front", true, &SetFront},
    {"--listen", true, &SetListen},
    {"--server", true, &SetServer},
    {"--verbosity", true, &SetVerbosity},
    {"--config", true, &SetText<&CliOptions::config_file>},
    {"--user", true, &SetText<&CliOptions::user>},
    {"--password", true, &SetText<&CliOptions::password>},
    {"--upstream-user", true, &SetText<&CliOptions::upstream_user>},
    {"--upstream-password", true, &SetText<&CliOptions::upstream_password>},
    {"--acl", true, &SetText<&CliOptions::acl_file>},
});

const Option* FindOption(std::string_view name) {
  for (const Option& option : kOptions) {
    if (option.name == name) return &option;
  }
  return nullptr;
}

CommandLine UsageError(std::string error) {
  CommandLine line;
  line.action = Action::UsageError;
  line.error = std::move(error);
  return line;
}

}  // namespace

CommandLine ParseCommandLine(std::span<const std::string_view> arguments) {
  CommandLine line;
  for (std::size_t i = 0; i < arguments.size(); ++i) {
    std::string_view name = arguments[i];
    std::optional<std::string_view> attached_value;
    if (const auto equals = name.find('='); name.starts_with("--") && equals != std::string_view::npos) {
      attached_value = name.substr(equals + 1);
      name = name.substr(0, equals);
    }
    const Option* option = FindOption(name);
    if (option == nullptr) return UsageError(fmt::format("unknown argument \"{}\"", name));
    if (!option->takes_value && attached_value) return UsageError(fmt::format("{} takes no value", name));
    if (option->takes_value && !attached_value && i + 1 == arguments.size()) {
      return UsageError(fmt::format("{} needs a value", name));
    }
    std::string_view value = attached_value.value_or("");
    if (option->takes_value && !attached_value) value = arguments[++i];
    if (std::string problem = option->apply(line, value); !problem.empty()) return UsageError(std::move(problem));
    if (line.action == Action::ShowHelp || line.action == Action::ShowVersion) return line;
  }
  return line;
}

}  // namespace quorvan::cli
