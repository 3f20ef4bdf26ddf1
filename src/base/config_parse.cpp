// ParseConfigJson: the configuration's JSON form read back into a Config.
#include <algorithm>
#include <array>
#include <optional>
#include <set>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "base/config.h"
#include "base/config_names.h"
#include "base/outside_text.h"
#include "base/target_address.h"

namespace quorvan {
namespace {

using Json = nlohmann::json;
template <typename T>
using Parsed = boost::system::result<T, std::string>;

// Spelled out, since a string would also convert to an optional text or path.
template <typename T>
Parsed<T> Refused(std::string text) {
  return {boost::system::in_place_error, std::move(text)};
}

template <typename Enum, std::size_t N>
Parsed<Enum> ParseEnum(const Json& value, const std::array<std::string_view, N>& names) {
  const std::string expected = fmt::format("expected one of {}", fmt::join(names.begin(), names.end(), ", "));
  if (!value.is_string()) return fmt::format("{}, got {}", expected, value.type_name());
  const auto& text = value.get_ref<const std::string&>();
  const auto found = std::find(names.begin(), names.end(), text);
  if (found == names.end()) return fmt::format("{}, got \"{}\"", expected, OutsideText{text});
  return static_cast<Enum>(found - names.begin());
}

Parsed<boost::asio::ip::tcp::endpoint> ParseAddress(const Json& value) {
  constexpr std::string_view kExpected = R"(expected an IP socket address such as "127.0.0.1:8080" or "[::1]:8080")";
  if (!value.is_string()) return fmt::format("{}, got {}", kExpected, value.type_name());
  const auto& text = value.get_ref<const std::string&>();
  const auto endpoint = ParseSocketAddress(text);
  if (!endpoint) return fmt::format("{}, got \"{}\"", kExpected, OutsideText{text});
  return *endpoint;
}

// The value itself is never part of the error: it may be a secret.
Parsed<std::optional<std::string>> ParseOptionalText(const Json& value) {
  if (value.is_null()) return std::optional<std::string>();
  if (!value.is_string())
    return Refused<std::optional<std::string>>(fmt::format("expected a string or null, got {}", value.type_name()));
  return std::optional<std::string>(value.get<std::string>());
}

Parsed<std::optional<std::filesystem::path>> ParseOptionalPath(const Json& value) {
  auto text = ParseOptionalText(value);
  using OptionalPath = std::optional<std::filesystem::path>;
  if (!text) return Refused<OptionalPath>(text.error());
  if (!*text) return OptionalPath();
  if ((*text)->empty()) return Refused<OptionalPath>("expected a file path, got an empty string");
  // The system would end the path at the NUL and open another file.
  if ((*text)->find('\0') != std::string::npos) {
    return Refused<OptionalPath>("expected a file path, got a string holding a NUL character");
  }
  // The JSON text is UTF-8 whatever the platform's narrow encoding is.
  return OptionalPath(std::u8string((*text)->begin(), (*text)->end()));
}

// Stores a parsed value into its field, or passes the error on.
template <typename T>
Parsed<void> Store(Parsed<T> parsed, T& field) {
  if (!parsed) return parsed.error();
  field = std::move(*parsed);
  return {};
}

struct Member {
  std::string_view name;
  Parsed<void> (*parse)(const Json& value, Config& config);
};

constexpr std::array<Member, 9> kMembers = {{
    {"source_type",
     [](const Json& v, Config& c) { return Store(ParseEnum<SourceType>(v, kSourceTypeNames), c.source_type); }},
    {"listen_addr", [](const Json& v, Config& c) { return Store(ParseAddress(v), c.listen_addr); }},
    {"username", [](const Json& v, Config& c) { return Store(ParseOptionalText(v), c.username); }},
    {"password", [](const Json& v, Config& c) { return Store(ParseOptionalText(v), c.password); }},
    {"server_addr", [](const Json& v, Config& c) { return Store(ParseAddress(v), c.server_addr); }},
    {"s5_username", [](const Json& v, Config& c) { return Store(ParseOptionalText(v), c.s5_username); }},
    {"s5_password", [](const Json& v, Config& c) { return Store(ParseOptionalText(v), c.s5_password); }},
    {"acl_file", [](const Json& v, Config& c) { return Store(ParseOptionalPath(v), c.acl_file); }},
    {"verbosity",
     [](const Json& v, Config& c) { return Store(ParseEnum<Verbosity>(v, kVerbosityNames), c.verbosity); }},
}};

// "[json.exception.parse_error.101] parse error at line 1, column 2: ..."
// without the library's exception id in front.
std::string_view WithoutExceptionId(std::string_view what) {
  const auto end_of_id = what.find("] ");
  return end_of_id == std::string_view::npos ? what : what.substr(end_of_id + 2);
}

}  // namespace

boost::system::result<Config, std::string> ParseConfigJson(std::string_view json) {
  Json document;
  // The JSON object keeps the last of two equal keys: a repeated member is
  // caught while parsing, so that no value is dropped unseen.
  std::set<std::string> seen;
  std::optional<std::string> repeated;
  const auto note_member = [&](int depth, Json::parse_event_t event, const Json& parsed) {
    if (depth == 1 && event == Json::parse_event_t::key && !seen.insert(parsed.get<std::string>()).second) {
      repeated = repeated.value_or(parsed.get<std::string>());
    }
    return true;
  };
  try {
    document = Json::parse(json, note_member);
  } catch (const Json::exception& error) {
    return fmt::format("config is not valid JSON: {}", OutsideText{WithoutExceptionId(error.what())});
  }
  if (repeated) return fmt::format("config has the member \"{}\" more than once", OutsideText{*repeated});
  if (!document.is_object()) return fmt::format("config is not a JSON object but {}", document.type_name());
  Config config;
  for (const auto& item : document.items()) {
    // Named, not bound: lambdas cannot capture structured bindings in every compiler.
    const std::string& name = item.key();
    const Json& value = item.value();
    const auto member =
        std::find_if(kMembers.begin(), kMembers.end(), [&](const Member& known) { return known.name == name; });
    if (member == kMembers.end()) return fmt::format("config has the unknown member \"{}\"", OutsideText{name});
    if (auto stored = member->parse(value, config); !stored) {
      return fmt::format("config member \"{}\": {}", name, stored.error());
    }
  }
  // A password alone would never be sent, which no one means.
  if (config.s5_password && !config.s5_username) return "config member \"s5_password\": set without s5_username";
  return config;
}

}  // namespace quorvan
