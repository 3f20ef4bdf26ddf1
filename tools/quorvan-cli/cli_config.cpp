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

// A value in a usage error, shown whole when it is short.
std::string ShownValue(const std::string& value_json) {
  constexpr std::size_t kShownBytes = 64;
  if (value_json.size() <= kShownBytes) return value_json;
  return fmt::format("a value of {} bytes", value_json.size());
}

void CheckAddressMember(const ConfigDocument& document, const char* member, std::string_view source) {
  const ConfigMember* found = document.Find(member);
  if (found == nullptr) return;
  const std::string what = fmt::format("{} in {}", member, source);
  const auto text = document.StringValue(member);
  if (!text)
    throw UsageError(fmt::format("{} must be {}, not {}", what, kSocketAddressForm, ShownValue(found->value_json)));
  if (std::string problem = SocketAddressProblem(what, *text); !problem.empty()) throw UsageError(problem);
}

void SetIfGiven(ConfigDocument& document, const char* member, const std::optional<std::string>& value) {
  if (value) document.Set(member, *value);
}

}  // namespace

void TakePasswordsFromEnvironment(CliOptions& options, const EnvironmentLookup& lookup) {
  // The lookup is made only when no password is set, so an explicit option wins.
  if (!options.password) options.password = lookup(kPasswordVariable);
  if (!options.upstream_password) options.upstream_password = lookup(kUpstreamPasswordVariable);
}

bool UsesConfigExport(const CliOptions& options) {
  return options.source_type == kMixedSourceType || options.config_file || options.user || options.password ||
         options.upstream_user || options.upstream_password || options.acl_file;
}

ConfigDocument MergeConfig(const CliOptions& options, std::string_view text, std::string_view source) {
  ConfigDocument document = ConfigDocument::Read(text, source);
  if (options.front_given || !document.Contains("source_type")) {
    // ParseCommandLine gives one of the three.
    document.Set("source_type", kSourceTypeNames[options.source_type]);
  }
  if (options.listen_given || !document.Contains("listen_addr")) document.Set("listen_addr", options.listen);
  SetIfGiven(document, "server_addr", options.server);
  SetIfGiven(document, "username", options.user);
  SetIfGiven(document, "password", options.password);
  SetIfGiven(document, "s5_username", options.upstream_user);
  SetIfGiven(document, "s5_password", options.upstream_password);
  SetIfGiven(document, "acl_file", options.acl_file);
  if (options.verbosity_given || !document.Contains("verbosity")) {
    document.Set("verbosity", kVerbosityNames[std::min<std::size_t>(options.verbosity, kVerbosityNames.size() - 1)]);
  }
  CheckAddressMember(document, "listen_addr", source);
  CheckAddressMember(document, "server_addr", source);
  return document;
}

bool NeedsEmbeddedUpstream(const ConfigDocument& document) { return !document.Contains("server_addr"); }

std::string ConfigJson(ConfigDocument document, std::string_view embedded_server) {
  if (NeedsEmbeddedUpstream(document)) document.Set("server_addr", embedded_server);
  return document.Compact();
}

std::string PrintableConfig(ConfigDocument document, std::string_view source) {
  document.Mask("password", "<masked>");
  document.Mask("s5_password", "<masked>");
  return document.Indented(source);
}

}  // namespace quorvan::cli
