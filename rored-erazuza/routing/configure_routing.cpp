/*
 * Checks a request, resolves the proxy, installs the DNS block, records the TAP adapter and the
 * previous default route in the RoutingState, and then runs the route commands from that record.
 * The order matters: AddRoutes takes its names, gateways and previous interface index from the
 * state, and the forward table has to be read before the new routes change it. A malformed request
 * is rejected before the state or the DNS block is touched. Later failures, including exceptions,
 * remove the DNS block again.
 */
#include "routing/configure_routing.h"

#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include "common/console_output.h"
#include "common/debug_output.h"
#include "common/text.h"
#include "dnsguard/dns_block.h"
#include "netinfo/ipv4_text.h"
#include "routing/enumerate_adapters.h"
#include "routing/previous_default_route.h"
#include "routing/route_commands.h"
#include "routing/route_tables.h"
#include "routing/routing_platform.h"

namespace trelvis {
namespace {

constexpr std::u16string_view kDefaultTapName = u"zeq-route-tap0";
constexpr std::u16string_view kDefaultTapGateway = u"10.0.85.1";
// One unit of the field is kept for the terminator.
constexpr std::size_t kMaxTapNameUnits = std::size(RoutingState{}.tapName) - 1;

struct Request {
  std::string proxyHost;
  std::u16string tapName;
  std::u16string tapGateway;
};

// A string_view must not be built from a null pointer, so null counts as empty text and takes the
// same path as an empty string.
std::string_view TextOf(const char* text) { return text != nullptr ? text : ""; }

// The TAP name goes unquoted into argument lines, so it must not split them.
bool IsUsableTapName(std::u16string_view name) {
  // An empty name passes; Configure replaces it with the default.
  return name.size() <= kMaxTapNameUnits && name.find_first_of(u" \t\"") == name.npos;
}

std::optional<Request> ReadRequest(std::string_view proxyIp, std::string_view tapDeviceName,
                                   std::string_view tapDeviceGatewayIp) {
  auto tapName = Utf8ToUtf16(tapDeviceName);
  auto tapGateway = Utf8ToUtf16(tapDeviceGatewayIp);
  // The converted proxy text is discarded: the conversion only proves that it is valid UTF-8, and
  // the resolver gets the original bytes.
  if (!Utf8ToUtf16(proxyIp) || !tapName || !tapGateway) return std::nullopt;
  if (!IsUsableTapName(*tapName)) return std::nullopt;
  // An empty gateway is allowed and is filled in later; any other text must parse as an IPv4
  // address because it ends up in route commands.
  if (!tapGateway->empty() && !ParseDottedIpv4(*tapGateway)) return std::nullopt;
  return Request{std::string(proxyIp), std::move(*tapName), std::move(*tapGateway)};
}

// A host name is pinned to its first IPv4 address; IPv6 is never used.
std::optional<std::u16string> ResolveProxy(RoutingPlatform& platform, const std::string& host) {
  const Resolution resolution = platform.Resolve(host);
  if (resolution.error != 0) {
    WriteDebugLine(FormatText(u"getaddrinfo failed with error: %s", {resolution.errorText}));
    return std::nullopt;
  }
  std::int32_t number = 0;
  // For a list holding an IPv6 and then an IPv4 address, two responses are printed and the second
  // is returned; a list with IPv6 alone gives no proxy address.
  for (const auto& address : resolution.addresses) {
    WriteStdout(FormatText(u"getaddrinfo response %d\n", {++number}));
    WriteStdout(FormatText(u"\tFlags: 0x%x\n", {address.flags}));
    if (address.family == AddressFamily::kIpv4) {
      WriteStdout(u"AF_INET (IPv4)\n");
      return address.text;
    }
  }
  return std::nullopt;
}

void FindTapAdapter(RoutingPlatform& platform, RoutingState& state) {
  const std::u16string_view tapName = FieldText(state.tapName);
  EnumerateAdapters(platform, [&](const Adapter& adapter) {
    // Returning true continues the enumeration.
    if (adapter.friendlyName != tapName) return true;
    state.tapIfIndex = adapter.ipv4IfIndex;
    // A matching adapter without an IPv4 gateway still leaves its index in the state, and the
    // search goes on; a later match would overwrite that index.
    if (adapter.ipv4Gateways.empty()) return true;
    CopyToField(state.tapGateway, adapter.ipv4Gateways.front());
    return false;
  });
}

// Both forms get the same arguments. The first form's failure code is dropped, so the result is 0
// if either succeeds and otherwise the second form's code. This lets a repeated configuration
// succeed where one form needs the route to be absent and the other needs it to exist.
std::int32_t RunEitherForm(RoutingPlatform& platform, const CommandForm& first,
                           const CommandForm& second, std::initializer_list<FormatArg> args) {
  if (RunCommandFormatted(platform, first.program, first.format, args) == 0) return 0;
  return RunCommandFormatted(platform, second.program, second.format, args);
}

std::int32_t AddRoutes(RoutingPlatform& platform, const RoutingState& state) {
  const auto tapName = FieldText(state.tapName);
  const auto tapGateway = FieldText(state.tapGateway);
  // The longest prefix wins in route selection, so half-default routes take precedence over an
  // existing default route without its removal.
  for (const auto prefix : splitDefaultRoutes) {
    if (const auto result = RunEitherForm(platform, kAddSplitRoute, kSetSplitRoute,
                                          {prefix, tapGateway, tapName})) {
      return result;
    }
  }
  // The IPv6 routes use the loopback interface's index, not the TAP adapter's.
  const auto ipv6Index = static_cast<std::int32_t>(platform.Ipv6LoopbackInterfaceIndex());
  for (const auto prefix : ipv6CapturedRoutes) {
    if (const auto result =
            RunEitherForm(platform, kAddIpv6Route, kSetIpv6Route, {prefix, ipv6Index})) {
      return result;
    }
  }
  const auto previousGateway = FieldText(state.previousGateway);
  const auto previousIfIndex = static_cast<std::int32_t>(state.previousIfIndex);
  // The proxy itself must stay reachable through the previous gateway; otherwise traffic to it
  // would match the half-default routes and go back into the TAP adapter.
  if (const auto result =
          RunEitherForm(platform, kChangeRoute, kAddProxyHostRoute,
                        {FieldText(state.proxyAddress), previousGateway, previousIfIndex})) {
    return result;
  }
  // These networks also keep using the previous gateway, as their routes are more specific than
  // the half-defaults.
  for (const auto network : reservedNetworks) {
    if (const auto result = RunEitherForm(platform, kChangeRoute, kAddNetworkRoute,
                                          {network, previousGateway, previousIfIndex})) {
      return result;
    }
  }
  return 0;
}

std::int32_t Configure(RoutingState& state, RoutingPlatform& platform, DnsBlock& dnsBlock,
                       std::string_view proxyIp, std::string_view tapDeviceName,
                       std::string_view tapDeviceGatewayIp) {
  if (proxyIp.empty()) {
    dnsBlock.Remove();
    return -1;
  }
  const auto request = ReadRequest(proxyIp, tapDeviceName, tapDeviceGatewayIp);
  if (!request) return -1;

  const auto proxyAddress = ResolveProxy(platform, request->proxyHost);
  if (!proxyAddress) {
    dnsBlock.Remove();
    return -1;
  }

  // The name is stored first because the DNS block and the adapter search both read it back from
  // the state.
  CopyToField(state.tapName, request->tapName.empty() ? kDefaultTapName : request->tapName);
  if (const auto code = dnsBlock.Install(FieldText(state.tapName))) {
    dnsBlock.Remove();
    return static_cast<std::int32_t>(code);
  }

  CopyToField(state.proxyAddress, *proxyAddress);
  // This has to run before the forward table is evaluated, which needs the TAP index. A gateway
  // reported by the adapter overwrites a recorded one, so the order of preference is adapter,
  // earlier record, request, built-in default.
  FindTapAdapter(platform, state);
  // A gateway recorded by an earlier configuration wins over the request's.
  if (FieldText(state.tapGateway).empty()) {
    CopyToField(state.tapGateway,
                request->tapGateway.empty() ? kDefaultTapGateway : request->tapGateway);
  }

  std::vector<ForwardRow> rows;
  if (const auto code = platform.ReadForwardTable(rows)) {
    WriteStderr(
        FormatText(u"could not read the forward table: %d\n", {static_cast<std::int32_t>(code)}));
    dnsBlock.Remove();
    return static_cast<std::int32_t>(code);
  }
  const auto previousRoute = PreviousDefaultRoute(rows, state.tapIfIndex);
  if (!previousRoute) return 0;
  // AddRoutes reads the previous gateway and index from the state, so both are stored before it
  // runs.
  state.previousIfIndex = previousRoute->ifIndex;
  CopyToField(state.previousGateway, DottedText(previousRoute->nextHop));

  // Routes added before a failure stay recorded; a reset removes them.
  const auto result = AddRoutes(platform, state);
  if (result != 0) dnsBlock.Remove();
  return result;
}

}  // namespace

std::int32_t ConfigureRouting(RoutingState& state, RoutingPlatform& platform, DnsBlock& dnsBlock,
                              const char* proxyIp, const char* tapDeviceName,
                              const char* tapDeviceGatewayIp) {
  try {
    return Configure(state, platform, dnsBlock, TextOf(proxyIp), TextOf(tapDeviceName),
                     TextOf(tapDeviceGatewayIp));
  } catch (...) {
    dnsBlock.Remove();
    return -1;
  }
}

std::int32_t ConfigureRouting(RoutingState& state, const char* proxyIp, const char* tapDeviceName,
                              const char* tapDeviceGatewayIp) {
  return ConfigureRouting(state, SystemRoutingPlatform(), ProcessDnsBlock(), proxyIp, tapDeviceName,
                          tapDeviceGatewayIp);
}

}  // namespace trelvis
