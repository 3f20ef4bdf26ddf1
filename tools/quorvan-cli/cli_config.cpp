#include "cli_config.h"

#include <algorithm>
#include <array>

#include <nlohmann/json.hpp>

#include "quorvan.h"

namespace quorvan::cli {
namespace {

using Json = nlohmann::ordered_json;

// Indexed by quorvan_run's source_type and verbosity.
constexpr std::array kSourceTypeNames = {QUORVAN_SOURCE_TYPE_HTTP, QUORVAN_SOURCE_TYPE_SOCKS5,
                                         QUORVAN_SOURCE_TYPE_MIXED};
constexpr std::array kVerbosityNames = {QUORVAN_VERBOSITY_OFF,  QUORVAN_VERBOSITY_ERROR, QUORVAN_VERBOSITY_WARN,
                                        QUORVAN_VERBOSITY_INFO, QUORVAN_VERBOSITY_DEBUG, QUORVAN_VERBOSITY_TRACE};

std::optional<Json> ParseObject(std::string_view document) {
  Json parsed = Json::parse(document, nullptr, /*allow_exceptions=*/false);
  if (!parsed.is_object()) return std::nullopt;
  return parsed;
}

void SetIfGiven(Json& json, const char* member, const std::optional<std::string>& value) {
  if (value) json[member] = *value;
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

bool NeedsEmbeddedUpstream(const CliOptions& options, std::string_view document) {
  if (options.server) return false;
  const auto json = ParseObject(document);
  return !json || !json->contains("server_addr");
}

std::string ConfigJson(const CliOptions& options, std::string_view document, std::string_view embedded_server) {
  auto json = ParseObject(document);
  if (!json) return std::string(document);
  if (options.front_given || !json->contains("source_type")) {
    // ParseCommandLine gives one of the three.
    (*json)["source_type"] = kSourceTypeNames[options.source_type];
  }
  if (options.listen_given || !json->contains("listen_addr")) (*json)["listen_addr"] = options.listen;
  if (options.server) {
    (*json)["server_addr"] = *options.server;
  } else if (!json->contains("server_addr")) {
    (*json)["server_addr"] = embedded_server;
  }
  SetIfGiven(*json, "username", options.user);
  SetIfGiven(*json, "password", options.password);
  SetIfGiven(*json, "s5_username", options.upstream_user);
  SetIfGiven(*json, "s5_password", options.upstream_password);
  SetIfGiven(*json, "acl_file", options.acl_file);
  if (options.verbosity_given || !json->contains("verbosity")) {
    (*json)["verbosity"] = kVerbosityNames[std::min<std::size_t>(options.verbosity, kVerbosityNames.size() - 1)];
  }
  return json->dump();
}

}  // namespace quorvan::cli
