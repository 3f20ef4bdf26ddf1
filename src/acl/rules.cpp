#include "acl/rules.h"

#include <algorithm>
#include <cerrno>
#include <fstream>
#include <system_error>

#include <fmt/format.h>

#include "base/outside_text.h"

namespace quorvan::acl {
namespace {

constexpr std::string_view kBlanks = " \t";

// Far above any hand-written rules file; a bound so that a device such as
// /dev/zero named by mistake ends the run instead of filling the memory.
constexpr std::size_t kMaxRulesFileSize = std::size_t{1} << 20;

// The fields are views into the line's text, which must outlive them. A line of blanks gives no
// fields.
std::vector<std::string_view> Fields(std::string_view line) {
  std::vector<std::string_view> fields;
  std::size_t start = line.find_first_not_of(kBlanks);
  while (start != std::string_view::npos) {
    const std::size_t end = std::min(line.find_first_of(kBlanks, start), line.size());
    fields.push_back(line.substr(start, end - start));
    start = line.find_first_not_of(kBlanks, end);
  }
  return fields;
}

boost::system::result<Rule, std::string> ParseRule(const std::vector<std::string_view>& fields, std::size_t line) {
  std::optional<Action> action;
  if (fields[0] == "allow") action = Action::Allow;
  if (fields[0] == "deny") action = Action::Deny;
  if (!action) return fmt::format("\"{}\" is not an action: expected allow or deny", OutsideText{fields[0]});
  if (fields.size() < 2) return fmt::format("a destination is missing after {}", OutsideText{fields[0]});
  if (fields.size() > 3) {
    return fmt::format("\"{}\" follows the port list: expected the end of the line", OutsideText{fields[3]});
  }

  auto destination = Destination::Parse(fields[1]);
  if (!destination) return destination.error();
  std::optional<PortList> ports;
  if (fields.size() == 3) {
    auto parsed = PortList::Parse(fields[2]);
    if (!parsed) return parsed.error();
    ports = std::move(*parsed);
  }
  return Rule{*action, std::move(*destination), std::move(ports), line};
}

// Gives the path as UTF-8 whatever the platform's native encoding, copied unit by unit because
// char8_t strings do not convert to std::string.
std::string PathText(const std::filesystem::path& path) {
  const std::u8string text = path.u8string();
  return std::string(text.begin(), text.end());
}

}  // namespace

bool Rule::Matches(const MatchTarget& target) const {
  return destination.Matches(target) && (!ports || ports->Contains(target.port));
}

boost::system::result<Rules, std::string> Rules::Parse(std::string_view text) {
  Rules rules;
  std::size_t line_number = 0;
  std::size_t start = 0;
  // The strict bound keeps a final newline from adding an empty line.
  while (start < text.size()) {
    const std::size_t end = std::min(text.find('\n', start), text.size());
    std::string_view line = text.substr(start, end - start);
    start = end + 1;
    // Blank and comment lines count too, so that the number fits the line's place in the text.
    ++line_number;
    // ReadRulesFile opens in binary mode, so CRLF line ends arrive with their carriage return.
    if (line.ends_with('\r')) line.remove_suffix(1);
    const auto fields = Fields(line);
    // A '#' opens a comment only at the start of the first field; after a rule it is parsed as a
    // further field and refused.
    if (fields.empty() || fields[0].starts_with('#')) continue;
    auto rule = ParseRule(fields, line_number);
    if (!rule) return fmt::format("line {}: {}", line_number, rule.error());
    rules.rules_.push_back(std::move(*rule));
  }
  return rules;
}

const Rule* Rules::FirstMatch(const TargetAddress& target) const {
  if (rules_.empty()) return nullptr;
  const MatchTarget match = MatchTarget::Of(target);
  const auto found =
      std::find_if(rules_.begin(), rules_.end(), [&match](const Rule& rule) { return rule.Matches(match); });
  // The result points into rules_, so this object must outlive its use.
  return found == rules_.end() ? nullptr : &*found;
}

bool Rules::Allows(const TargetAddress& target) const { return DenyingRule(target) == nullptr; }

const Rule* Rules::DenyingRule(const TargetAddress& target) const {
  const Rule* rule = FirstMatch(target);
  // No match also gives null, which is how an unmatched target comes to be allowed.
  return rule && rule->action == Action::Deny ? rule : nullptr;
}

boost::system::result<Rules, std::string> ReadRulesFile(const std::filesystem::path& path) {
  const std::string name = PathText(path);
  std::error_code status_error;
  if (std::filesystem::is_directory(path, status_error)) {
    return fmt::format("acl file \"{}\": cannot be read: it is a directory", OutsideText{name});
  }
  std::ifstream file(path, std::ios::binary);
  if (!file) {
    return fmt::format("acl file \"{}\": cannot be read: {}", OutsideText{name},
                       std::generic_category().message(errno));
  }
  std::string text(kMaxRulesFileSize + 1, '\0');
  file.read(text.data(), static_cast<std::streamsize>(text.size()));
  if (file.bad()) return fmt::format("acl file \"{}\": cannot be read: read error", OutsideText{name});
  text.resize(static_cast<std::size_t>(file.gcount()));
  if (text.size() > kMaxRulesFileSize)
    return fmt::format("acl file \"{}\": cannot be read: larger than 1 MiB", OutsideText{name});
  auto rules = Rules::Parse(text);
  if (!rules) return fmt::format("acl file \"{}\": {}", OutsideText{name}, rules.error());
  return rules;
}

}  // namespace quorvan::acl
