#include "routing/configure_routing.h"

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
#include "routing/proxy_address.h"
#include "routing/route_commands.h"
#include "routing/route_deletion.h"
#include "routing/route_tables.h"
#include "routing/routing_platform.h"
#include "routing/tap_name.h"

namespace trelvis {
namespace {

constexpr std::u16string_view kDefaultTapName = u"zeq-route-tap0";
constexpr std::u16string_view kDefaultTapGateway = u"10.0.85.1";

struct Request {
  std::string proxyHost;
  std::u16string tapName;
  std::u16string tapGateway;
};

// A string_view must not be built from a null pointer, so null counts as empty text and takes the
// same path as an empty string.
std::string_view TextOf(const char* text) { return text != nullptr ? text : ""; }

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

void ReportRefusedProxy(std::u16string_view address, std::u16string_view why) {
  WriteStderr(FormatText(u"refused proxy address %s: %s\n", {address, why}));
}

struct ProxyAddress {
  std::u16string text;
  Ipv4Bytes address{};
};

std::optional<ProxyAddress> ResolveUsableProxy(RoutingPlatform& platform, const std::string& host) {
  auto text = ResolveProxy(platform, host);
  const auto address = text ? ParseDottedIpv4(*text) : std::nullopt;
  if (!address) return std::nullopt;
  if (const auto kind = UnusableProxyKind(*address); !kind.empty()) {
    ReportRefusedProxy(*text, kind);
    return std::nullopt;
  }
  return ProxyAddress{std::move(*text), *address};
}

struct TapAdapter {
  bool found = false;
  std::uint32_t ifIndex = 0;
  std::u16string gateway;  // empty when the adapter reports none
  std::vector<Ipv4Network> networks;
};

TapAdapter FindTapAdapter(RoutingPlatform& platform, std::u16string_view tapName) {
  TapAdapter tap;
  EnumerateAdapters(platform, [&](const Adapter& adapter) {
    if (adapter.friendlyName != tapName) return true;
    tap.found = true;
    tap.ifIndex = adapter.ipv4IfIndex;
    tap.networks = adapter.ipv4Networks;
    if (adapter.ipv4Gateways.empty()) return true;
    tap.gateway = adapter.ipv4Gateways.front();
    return false;
  });
  return tap;
}

// Whatever the standing configuration added that the new one will not put
// back in the same place goes first, so that the record names every route.
void DeleteReplacedRoutes(RoutingPlatform& platform, const RoutingState& state,
                          std::u16string_view tapName, std::u16string_view proxyAddress) {
  const auto standingProxy = FieldText(state.proxyAddress);
  const auto standingTap = FieldText(state.tapName);
  if (standingProxy.empty() || standingTap.empty()) return;
  if (standingTap != tapName) DeleteSplitDefaultRoutes(platform, standingTap);
  if (standingProxy != proxyAddress) DeleteProxyHostRoute(platform, standingProxy);
}

void RecordConfiguration(RoutingState& state, const Request& request, std::u16string_view tapName,
                         std::u16string_view proxyAddress, const TapAdapter& tap) {
  if (FieldText(state.tapName) != tapName) {
    // What was learnt of another adapter does not hold for this one.
    state.tapIfIndex = 0;
    CopyToField(state.tapGateway, u"");
  }
  CopyToField(state.tapName, tapName);
  CopyToField(state.proxyAddress, proxyAddress);
  if (tap.found) state.tapIfIndex = tap.ifIndex;
  if (!tap.gateway.empty()) CopyToField(state.tapGateway, tap.gateway);
  // A gateway recorded by an earlier configuration of this adapter wins over
  // the request's.
  if (FieldText(state.tapGateway).empty()) {
    CopyToField(state.tapGateway,
                request.tapGateway.empty() ? kDefaultTapGateway : request.tapGateway);
  }
}

// Both forms get the same arguments. The first form's failure code is dropped, so the result is 0
// if either succeeds and otherwise the second form's code. This lets a repeated configuration
// succeed where one form needs the route to be absent and the other needs it to exist.
std::int32_t RunEitherForm(RoutingPlatform& platform, const CommandForm& first,
                           const CommandForm& second, std::initializer_list<FormatArg> args) {
  if (RunCommandFormatted(platform, first.program, first.format, args) == 0) return 0;
  return RunCommandFormatted(platform, second.program, second.format, args);
}

std::int32_t AddTapRoutes(RoutingPlatform& platform, const RoutingState& state) {
  const auto tapName = FieldText(state.tapName);
  const auto tapGateway = FieldText(state.tapGateway);
  for (const auto prefix : splitDefaultRoutes) {
    if (const auto result = RunEitherForm(platform, kAddSplitRoute, kSetSplitRoute,
                                          {prefix, tapGateway, tapName})) {
      return result;
    }
  }
  const auto ipv6Index = static_cast<std::int32_t>(platform.Ipv6LoopbackInterfaceIndex());
  for (const auto prefix : ipv6CapturedRoutes) {
    if (const auto result =
            RunEitherForm(platform, kAddIpv6Route, kSetIpv6Route, {prefix, ipv6Index})) {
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

  const auto proxy = ResolveUsableProxy(platform, request->proxyHost);
  if (!proxy) {
    dnsBlock.Remove();
    return -1;
  }

  const std::u16string tapName(request->tapName.empty() ? kDefaultTapName : request->tapName);
  // A block installed for another adapter would let that one's queries out.
  if (FieldText(state.tapName) != tapName) dnsBlock.Remove();
  if (const auto code = dnsBlock.Install(tapName)) {
    dnsBlock.Remove();
    return static_cast<std::int32_t>(code);
  }
  const TapAdapter tap = FindTapAdapter(platform, tapName);
  if (IsInsideAnyNetwork(proxy->address, tap.networks)) {
    ReportRefusedProxy(proxy->text, u"inside the network of the TAP adapter");
    dnsBlock.Remove();
    return -1;
  }

  DeleteReplacedRoutes(platform, state, tapName, proxy->text);
  RecordConfiguration(state, *request, tapName, proxy->text, tap);

  std::vector<ForwardRow> rows;
  if (const auto code = platform.ReadForwardTable(rows)) {
    WriteStderr(
        FormatText(u"could not read the forward table: %d\n", {static_cast<std::int32_t>(code)}));
    dnsBlock.Remove();
    return static_cast<std::int32_t>(code);
  }
  const auto previousRoute = PreviousDefaultRoute(rows, state.tapIfIndex);
  if (!previousRoute) return 0;
  RecordPreviousGateway(state, *previousRoute);

  // Routes added before a failure stay recorded; a reset removes them.
  auto result = AddTapRoutes(platform, state);
  if (result == 0) result = AddPreviousGatewayRoutes(platform, state);
  if (result != 0) dnsBlock.Remove();
  return result;
}

}  // namespace

void RecordPreviousGateway(RoutingState& state, const ForwardRow& defaultRoute) {
  state.previousIfIndex = defaultRoute.ifIndex;
  CopyToField(state.previousGateway, DottedText(defaultRoute.nextHop));
}

std::int32_t AddPreviousGatewayRoutes(RoutingPlatform& platform, const RoutingState& state) {
  const auto previousGateway = FieldText(state.previousGateway);
  const auto previousIfIndex = static_cast<std::int32_t>(state.previousIfIndex);
  if (const auto result =
          RunEitherForm(platform, kChangeRoute, kAddProxyHostRoute,
                        {FieldText(state.proxyAddress), previousGateway, previousIfIndex})) {
    return result;
  }
  for (const auto network : reservedNetworks) {
    if (const auto result = RunEitherForm(platform, kChangeRoute, kAddNetworkRoute,
                                          {network, previousGateway, previousIfIndex})) {
      return result;
    }
  }
  return 0;
}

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
