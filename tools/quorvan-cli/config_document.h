// The --config document as its text holds it: the top-level members in
// order, each with its name and the JSON text of its value, repeated members
// kept. No value is built, so a document of any depth costs no stack, and the
// library still sees every member the file has.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quorvan::cli {

struct ConfigMember {
  std::string name;
  std::string value_json;
};

class ConfigDocument {
 public:
  // Throws UsageError naming `source` when `text` is not JSON or not an
  // object.
  static ConfigDocument Read(std::string_view text, std::string_view source);

  bool Contains(std::string_view name) const { return Find(name) != nullptr; }
  // The first member of that name.
  const ConfigMember* Find(std::string_view name) const;
  // The first member's value when it is a JSON string.
  std::optional<std::string> StringValue(std::string_view name) const;
  // Replaces the first member's value, or adds the member at the end.
  void Set(std::string_view name, std::string_view text);
  // Every member of that name that is not null gets the text instead.
  void Mask(std::string_view name, std::string_view text);

  // Compact, as quorvan_run_config takes it.
  std::string Compact() const;
  // Indented as the library's "config: " record is. Throws UsageError when
  // a value is nested deeper than kMaxPrintableDepth.
  std::string Indented(std::string_view source) const;

  static constexpr std::size_t kMaxPrintableDepth = 100;

 private:
  std::vector<ConfigMember> members_;
  // The deepest nesting in the document, the document itself counted as 1.
  std::size_t depth_ = 1;
};

}  // namespace quorvan::cli
