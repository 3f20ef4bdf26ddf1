// The configuration document that quorvan-cli hands to quorvan_run_config:
// the --config file with the command line's options put over it.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "cli_options.h"
#include "config_document.h"

namespace quorvan::cli {

inline constexpr const char* kPasswordVariable = "QUORVAN_PASSWORD";
inline constexpr const char* kUpstreamPasswordVariable = "QUORVAN_UPSTREAM_PASSWORD";

using EnvironmentLookup = std::function<std::optional<std::string>(const char* name)>;

// Fills the passwords the command line left out from the environment.
void TakePasswordsFromEnvironment(CliOptions& options, const EnvironmentLookup& lookup);

// Whether the run needs quorvan_run_config rather than quorvan_run.
bool UsesConfigExport(const CliOptions& options);

// `text` (the --config file's, or "{}") with the members the options give
// replaced, every other member kept as the text has it (repeated ones too).
// server_addr stays out when nothing names the upstream. Throws UsageError,
// naming `source`, when the text is not a JSON object or its listen_addr or
// server_addr is not an IP socket address; the library checks the rest.
ConfigDocument MergeConfig(const CliOptions& options, std::string_view text, std::string_view source);

// Whether neither --server nor the document names the upstream server.
bool NeedsEmbeddedUpstream(const ConfigDocument& document);

// The document as quorvan_run_config takes it, with server_addr set to
// `embedded_server` when nothing else names it.
std::string ConfigJson(ConfigDocument document, std::string_view embedded_server);

// The document for people to read: indented, with the passwords masked as
// the library's "config: " record masks them. Throws UsageError, naming
// `source`, for a document too deep to print.
std::string PrintableConfig(ConfigDocument document, std::string_view source);

}  // namespace quorvan::cli
