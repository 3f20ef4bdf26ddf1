#include "config_document.h"

#include <algorithm>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "usage_error.h"

namespace quorvan::cli {
namespace {

using Json = nlohmann::json;

// Checks the syntax without building anything: the library's parser runs
// without recursion, so any depth is read in constant stack.
class SyntaxCheck final : public nlohmann::json_sax<Json> {
 public:
  bool null() override { return Value(); }
  bool boolean(bool) override { return Value(); }
  bool number_integer(number_integer_t) override { return Value(); }
  bool number_unsigned(number_unsigned_t) override { return Value(); }
  bool number_float(number_float_t, const string_t&) override { return Value(); }
  bool string(string_t&) override { return Value(); }
  bool binary(binary_t&) override { return Value(); }
  bool start_object(std::size_t) override { return Open(true); }
  bool key(string_t&) override { return true; }
  bool end_object() override { return true; }
  bool start_array(std::size_t) override { return Open(false); }
  bool end_array() override { return true; }
  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception& error) override {
    const auto* parse = dynamic_cast<const Json::parse_error*>(&error);
    error_byte = parse != nullptr ? parse->byte : 0;
    return false;
  }

  std::optional<std::size_t> error_byte;
  bool top_is_object = false;

 private:
  bool Value() {
    started_ = true;
    return true;
  }
  bool Open(bool object) {
    if (!started_) top_is_object = object;
    started_ = true;
    return true;
  }
  bool started_ = false;
};

std::size_t SkipSpace(std::string_view text, std::size_t at) {
  while (at < text.size() && (text[at] == ' ' || text[at] == '\t' || text[at] == '\n' || text[at] == '\r')) ++at;
  return at;
}

// The end of the string token that starts at `at` (its opening quote).
std::size_t StringEnd(std::string_view text, std::size_t at) {
  for (++at; text[at] != '"'; ++at) {
    if (text[at] == '\\') ++at;
  }
  return at + 1;
}

// The end of the value that starts at `at`, in text known to be valid JSON
// (the ',' or '}' behind it), and the deepest nesting inside it.
std::size_t ValueEnd(std::string_view text, std::size_t at, std::size_t& deepest) {
  std::size_t depth = 0;
  for (;;) {
    const char c = text[at];
    if (c == '"') {
      at = StringEnd(text, at);
      continue;
    }
    if (c == '{' || c == '[') {
      deepest = std::max(deepest, ++depth);
    } else if (c == '}' || c == ']') {
      if (depth == 0) return at;
      --depth;
    } else if (c == ',' && depth == 0) {
      return at;
    }
    ++at;
  }
}

// The first member of that name in `members`, const or not.
template <typename Members>
auto* FindIn(Members& members, std::string_view name) {
  const auto found =
      std::find_if(members.begin(), members.end(), [&](const auto& member) { return member.name == name; });
  return found == members.end() ? nullptr : &*found;
}

std::string_view TrimEnd(std::string_view text) {
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t' || text.back() == '\n' || text.back() == '\r')) {
    text.remove_suffix(1);
  }
  return text;
}

}  // namespace

ConfigDocument ConfigDocument::Read(std::string_view text, std::string_view source) {
  SyntaxCheck check;
  Json::sax_parse(text, &check);
  if (check.error_byte)
    throw UsageError(fmt::format("{} is not JSON: syntax error at byte {}", source, *check.error_byte));
  if (!check.top_is_object) throw UsageError(fmt::format("{} is not a JSON object", source));

  ConfigDocument document;
  std::size_t at = SkipSpace(text, 0) + 1;  // behind the '{'
  for (;;) {
    at = SkipSpace(text, at);
    if (text[at] == '}') break;
    const std::size_t name_end = StringEnd(text, at);
    // A string token is flat: decoding it builds no depth.
    std::string name = Json::parse(text.substr(at, name_end - at)).get<std::string>();
    const std::size_t value_start = SkipSpace(text, SkipSpace(text, name_end) + 1);  // behind the ':'
    std::size_t deepest = 0;
    const std::size_t value_end = ValueEnd(text, value_start, deepest);
    document.depth_ = std::max(document.depth_, deepest + 1);
    document.members_.push_back(
        {std::move(name), std::string(TrimEnd(text.substr(value_start, value_end - value_start)))});
    at = SkipSpace(text, value_end);
    if (text[at] == ',') ++at;
  }
  return document;
}

const ConfigMember* ConfigDocument::Find(std::string_view name) const { return FindIn(members_, name); }

std::optional<std::string> ConfigDocument::StringValue(std::string_view name) const {
  const ConfigMember* member = Find(name);
  if (member == nullptr || !member->value_json.starts_with('"')) return std::nullopt;
  return Json::parse(member->value_json).get<std::string>();
}

void ConfigDocument::Set(std::string_view name, std::string_view text) {
  std::string value = Json(std::string(text)).dump();
  if (ConfigMember* member = FindIn(members_, name)) {
    member->value_json = std::move(value);
  } else {
    members_.push_back({std::string(name), std::move(value)});
  }
}

void ConfigDocument::Mask(std::string_view name, std::string_view text) {
  for (ConfigMember& member : members_) {
    if (member.name == name && member.value_json != "null") member.value_json = Json(std::string(text)).dump();
  }
}

std::string ConfigDocument::Compact() const {
  std::string text = "{";
  for (const ConfigMember& member : members_) {
    if (text.size() > 1) text += ',';
    text += nlohmann::json(member.name).dump() + ':' + member.value_json;
  }
  return text + '}';
}

std::string ConfigDocument::Indented(std::string_view source) const {
  if (depth_ > kMaxPrintableDepth) {
    throw UsageError(fmt::format("{} is nested deeper than {} levels, too deep to print", source, kMaxPrintableDepth));
  }
  if (members_.empty()) return "{}";
  std::string text = "{";
  for (const ConfigMember& member : members_) {
    if (text.size() > 1) text += ',';
    std::string value = nlohmann::json::parse(member.value_json).dump(2);
    // The value's own lines sit one level in.
    for (std::size_t at = value.find('\n'); at != std::string::npos; at = value.find('\n', at + 3)) {
      value.insert(at + 1, "  ");
    }
    text += "\n  " + nlohmann::json(member.name).dump() + ": " + value;
  }
  return text + "\n}";
}

}  // namespace quorvan::cli
