#include "route_model.h"

#include "common/text.h"
#include "routing/route_tables.h"

namespace trelvis::fuzzing {
namespace {

// The value after "name=", or an empty text.
std::string ValueOf(const std::vector<std::string>& arguments, std::string_view name) {
  for (const std::string& argument : arguments) {
    if (argument.starts_with(name)) return argument.substr(name.size());
  }
  return {};
}

std::string Ipv4Key(std::string_view prefix, std::string_view tapName) {
  return "ipv4 " + std::string(prefix) + " " + std::string(tapName);
}
std::string Ipv6Key(std::string_view prefix, std::string_view index) {
  return "ipv6 " + std::string(prefix) + " " + std::string(index);
}
// Host and network routes on the previous gateway: "route delete" names them by destination.
std::string DestinationKey(std::string_view destination) { return "destination " + std::string(destination); }

// The key of the route a command adds (adding) or deletes; empty for none.
std::string KeyOf(const std::vector<std::string>& words, bool& adding) {
  adding = true;
  if (words.size() >= 3 && words[0] == "route") {
    adding = words[1] == "change";
    return DestinationKey(words[2]);
  }
  if (words.size() < 6 || words[0] != "netsh" || words[1] != "interface" || words[4] != "route") return {};
  adding = words[3] != "delete";
  const std::string& prefix = words[5];
  const std::string interfaceName = ValueOf(words, "interface=");
  if (words[2] == "ipv6") return Ipv6Key(prefix, interfaceName);
  // The previous gateway's forms name its interface by a quoted index.
  if (interfaceName.starts_with('"')) {
    return DestinationKey(prefix.ends_with("/32") ? prefix.substr(0, prefix.size() - 3) : prefix);
  }
  return Ipv4Key(prefix, interfaceName);
}

}  // namespace

std::vector<std::string> SplitArguments(std::string_view line) {
  std::vector<std::string> arguments;
  std::string current;
  bool quoted = false;
  bool inArgument = false;
  for (const char c : line) {
    if ((c == ' ' || c == '\t') && !quoted) {
      if (inArgument) arguments.push_back(current);
      current.clear();
      inArgument = false;
      continue;
    }
    if (c == '"') quoted = !quoted;
    current += c;
    inArgument = true;
  }
  if (inArgument) arguments.push_back(current);
  return arguments;
}

void RouteModel::Apply(std::string_view command) {
  bool adding = true;
  const std::string key = KeyOf(SplitArguments(command), adding);
  if (key.empty()) return;
  if (adding) {
    routes_.insert(key);
  } else {
    routes_.erase(key);
  }
}

std::vector<std::string> RouteModel::NotNamedBy(const RoutingState& state, std::uint32_t ipv6Index) const {
  std::set<std::string> named;
  const std::string tapName = Utf16ToUtf8(FieldText(state.tapName));
  const std::string proxyAddress = Utf16ToUtf8(FieldText(state.proxyAddress));
  // A reset deletes nothing without a proxy address and a TAP name.
  if (!tapName.empty() && !proxyAddress.empty()) {
    for (const auto prefix : splitDefaultRoutes) named.insert(Ipv4Key(Utf16ToUtf8(prefix), tapName));
    const std::string index = std::to_string(static_cast<std::int32_t>(ipv6Index));
    for (const auto prefix : ipv6CapturedRoutes) named.insert(Ipv6Key(Utf16ToUtf8(prefix), index));
    named.insert(DestinationKey(proxyAddress));
    for (const auto network : reservedNetworks) named.insert(DestinationKey(Utf16ToUtf8(network)));
  }
  std::vector<std::string> left;
  for (const std::string& route : routes_) {
    if (!named.contains(route)) left.push_back(route);
  }
  return left;
}

std::vector<std::string> RouteModel::Deletes() const {
  std::vector<std::string> deletes;
  for (const std::string& route : routes_) {
    const std::size_t space = route.find(' ');
    const std::string kind = route.substr(0, space);
    const std::string rest = route.substr(space + 1);
    const std::string prefix = rest.substr(0, rest.find(' '));
    const std::string interfaceName = rest.substr(rest.find(' ') + 1);
    if (kind == "ipv4") {
      deletes.push_back("netsh interface ipv4 delete route " + prefix + " interface=" + interfaceName);
    } else if (kind == "ipv6") {
      deletes.push_back("netsh interface ipv6 delete route " + prefix + " interface=" + interfaceName);
    } else {
      deletes.push_back("route delete " + rest);
    }
  }
  return deletes;
}

}  // namespace trelvis::fuzzing
