// Access rules for the targets that clients ask the proxy to reach.
//
// A rules text has one rule a line, its fields separated by spaces or tabs:
//
//   # comment lines start with '#'; blank lines are skipped
//   deny  10.0.0.0/8
//   allow *.example.com  80,443
//   deny  *             25,8000-8080
//
// The fields are the action, `allow` or `deny`; the destination (see
// Destination); and optionally a port list (see PortList), without which the
// rule holds for every port. The first rule that matches a target decides;
// a target that no rule matches is allowed.
#pragma once

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <boost/system/result.hpp>

#include "acl/destination.h"
#include "acl/port_list.h"
#include "base/target_address.h"

namespace quorvan::acl {

enum class Action { Allow, Deny };

struct Rule {
  Action action = Action::Allow;
  Destination destination;
  std::optional<PortList> ports;  // none: every port
  std::size_t line = 0;           // where the rule stands in its text, from 1

  bool Matches(const MatchTarget& target) const;
};

class Rules {
 public:
  // An error names the line: "line 3: ...".
  static boost::system::result<Rules, std::string> Parse(std::string_view text);

  // The rule that decides for `target`, or null when none matches.
  const Rule* FirstMatch(const TargetAddress& target) const;
  bool Allows(const TargetAddress& target) const;
  // The deny rule that decides for `target`, or null when it is allowed.
  const Rule* DenyingRule(const TargetAddress& target) const;

 private:
  std::vector<Rule> rules_;
};

// An error names the file, and the line when the file was read but a rule
// is bad: "acl file \"rules.txt\": line 3: ...".
boost::system::result<Rules, std::string> ReadRulesFile(const std::filesystem::path& path);

}  // namespace quorvan::acl
