// The configuration document that quorvan-cli hands to quorvan_run_config:
// the --config file with the command line's options put over it.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "cli_options.h"

namespace quorvan::cli {

inline constexpr const char* kPasswordVariable = "QUORVAN_PASSWORD";
inline constexpr const char* kUpstreamPasswordVariable = "QUORVAN_UPSTREAM_PASSWORD";

using EnvironmentLookup = std::function<std::optional<std::string>(const char* name)>;

// Fills the passwords the command line left out from the environment.
void TakePasswordsFromEnvironment(CliOptions& options, const EnvironmentLookup& lookup);

// Whether the run needs quorvan_run_config rather than quorvan_run.
bool UsesConfigExport(const CliOptions& options);

// Whether neither --server nor the document names the upstream server.
bool NeedsEmbeddedUpstream(const CliOptions& options, std::string_view document);

// The document ("{}" without --config) with the members the options give replaced, and
// server_addr set to `embedded_server` when nothing else names it. A document
// that is not a JSON object is returned unchanged: the library names its
// fault.
std::string ConfigJson(const CliOptions& options, std::string_view document, std::string_view embedded_server);

}  // namespace quorvan::cli
