#include "cli_config.h"

#include <algorithm>
#include <array>

#include <fmt/format.h>

#include "quorvan.h"
#include "socket_address.h"
#include "usage_error.h"

namespace quorvan::cli {
namespace {

// Indexed by quorvan_run's source_type and verbosity.
constexpr std::array kSourceTypeNames = {QUORVAN_SOURCE_TYPE_HTTP, QUORVAN_SOURCE_TYPE_SOCKS5,
                                         QUORVAN_SOURCE_TYPE_MIXED};
constexpr std::array kVerbosityNames = {QUORVAN_VERBOSITY_OFF,  QUORVAN_VERBOSITY_ERROR, QUORVAN_VERBOSITY_WARN,
                                        QUORVAN_VERBOSITY_INFO, QUORVAN_VERBOSITY_DEBUG, QUORVAN_VERBOSITY_TRACE};

ConfigDocument ParseObject(std::string_view text, std::string_view source) {
  try {
    ConfigDocument parsed = ConfigDocument::parse(text);
    if (!parsed.is_object()) throw UsageError(fmt::format("{} is not a JSON object", source));
    return parsed;
  } catch (const ConfigDocument::parse_error& error) {
    throw UsageError(fmt::format("{} is not JSON: syntax error at byte {}", source, error.byte));
  }
}

void CheckAddressMember(const ConfigDocument& document, const char* member, std::string_view source) {
  const auto found = document.find(member);
  if (found == document.end()) return;
  const std::string what = fmt::format("{} in {}", member, source);
  if (!found->is_string()) {
    throw UsageError(fmt::format("{} must be {}, not {}", what, kSocketAddressForm, found->dump()));
  }
  if (std::string problem = SocketAddressProblem(what, found->get<std::string>()); !problem.empty()) {
    throw UsageError(problem);
  }
}

void SetIfGiven(ConfigDocument& document, const char* member, const std::optional<std::string>& value) {
  if (value) document[member] = *value;
}

void Mask(ConfigDocument& document, const char* member) {
  if (document.contains(member) && !document[member].is_null()) document[member] = "<masked>";
}

}  // namespace

void TakePasswordsFromEnvironment(CliOptions& options, const EnvironmentLookup& lookup) {
  if (!options.password) options.password = lookup(kPasswordVariable);
  if (!options.upstream_password) options.upstream_password = lookup(kUpstreamPasswordVariable);
}

bool UsesConfigExport(const CliOptions& options) {
  return options.source_type == kMixedSourceType || options.config_file || options.user || options.password ||
         options.upstream_user || options.upstream_password || options.acl_file;
}

ConfigDocument MergeConfig(const CliOptions& options, std::string_view text, std::string_view source) {
  ConfigDocument document = ParseObject(text, source);
  if (options.front_given || !document.contains("source_type")) {
    // ParseCommandLine gives one of the three.
    document["source_type"] = kSourceTypeNames[options.source_type];
  }
  if (options.listen_given || !document.contains("listen_addr")) document["listen_addr"] = options.listen;
  SetIfGiven(document, "server_addr", options.server);
  SetIfGiven(document, "username", options.user);
  SetIfGiven(document, "password", options.password);
  SetIfGiven(document, "s5_username", options.upstream_user);
  SetIfGiven(document, "s5_password", options.upstream_password);
  SetIfGiven(document, "acl_file", options.acl_file);
  if (options.verbosity_given || !document.contains("verbosity")) {
    document["verbosity"] = kVerbosityNames[std::min<std::size_t>(options.verbosity, kVerbosityNames.size() - 1)];
  }
  CheckAddressMember(document, "listen_addr", source);
  CheckAddressMember(document, "server_addr", source);
  return document;
}

bool NeedsEmbeddedUpstream(const ConfigDocument& document) { return !document.contains("server_addr"); }

std::string ConfigJson(ConfigDocument document, std::string_view embedded_server) {
  if (NeedsEmbeddedUpstream(document)) document["server_addr"] = embedded_server;
  return document.dump();
}

std::string PrintableConfig(ConfigDocument document) {
  Mask(document, "password");
  Mask(document, "s5_password");
  return document.dump(2);
}

}  // namespace quorvan::cli
