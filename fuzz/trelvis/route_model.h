// The routes that the recorded commands leave on the fuzzer's machine, each
// keyed as the reset's delete form names it, so that what a reset from the
// record would leave behind can be told.
#pragma once

#include <cstdint>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "routing/routing_state.h"

namespace trelvis::fuzzing {

// Splits as a Windows program splits its command line: at spaces and tabs
// outside double quotes.
std::vector<std::string> SplitArguments(std::string_view line);

class RouteModel {
 public:
  // A command "program arguments" that succeeded.
  void Apply(std::string_view command);
  // The routes that a reset from this record, on the given IPv6 loopback
  // interface, would not delete.
  std::vector<std::string> NotNamedBy(const RoutingState& state, std::uint32_t ipv6Index) const;
  // The reset's delete form ("program arguments") for each route that stands.
  std::vector<std::string> Deletes() const;
  bool Empty() const { return routes_.empty(); }

 private:
  std::set<std::string> routes_;
};

}  // namespace trelvis::fuzzing
