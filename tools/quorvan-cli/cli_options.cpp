#include "cli_options.h"

#include <charconv>

#include <fmt/format.h>

namespace quorvan::cli {

const std::string_view kUsage =
    "usage: quorvan-cli [--front http|socks5] [--listen ADDR] [--server ADDR] [--verbosity N]\n"
    "  --front      the local proxy's protocol (default http)\n"
    "  --listen     local address, \"127.0.0.1:8080\" or \"[::1]:8080\" (default 127.0.0.1:8080)\n"
    "  --server     upstream SOCKS5 server address; without it an embedded direct\n"
    "               SOCKS5 server on 127.0.0.1 is the upstream\n"
    "  --verbosity  0 off, 1 error, 2 warn, 3 info, 4 debug, 5 trace (default 3)\n"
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
  return std::nullopt;
}

std::optional<std::uint32_t> ParseVerbosity(std::string_view text) {
  std::uint32_t value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (text.empty() || error != std::errc{} || end != text.data() + text.size() || value > 5) return std::nullopt;
  return value;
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
    if (name != "--front" && name != "--listen" && name != "--server" && name != "--verbosity") {
      return UsageError(fmt::format("unknown argument \"{}\"", name));
    }
    if (i + 1 == arguments.size()) return UsageError(fmt::format("{} needs a value", name));
    const std::string_view value = arguments[++i];
    if (name == "--front") {
      const auto source_type = ParseSourceType(value);
      if (!source_type) return UsageError(fmt::format("--front must be http or socks5, not \"{}\"", value));
      line.options.source_type = *source_type;
    } else if (name == "--listen") {
      line.options.listen = value;
    } else if (name == "--server") {
      line.options.server = std::string(value);
    } else {
      const auto verbosity = ParseVerbosity(value);
      if (!verbosity) return UsageError(fmt::format("--verbosity must be a number from 0 to 5, not \"{}\"", value));
      line.options.verbosity = *verbosity;
    }
  }
  return line;
}

}  // namespace quorvan::cli
