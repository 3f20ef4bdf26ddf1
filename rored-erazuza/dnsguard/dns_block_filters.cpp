/*
 * Builds the plain definitions that the DNS block hands to the engine, without calling the engine
 * itself. Both filters name their sublayer by key, so it has to be added first.
 */
#include "dnsguard/dns_block_filters.h"

namespace trelvis {
namespace {

constexpr char16_t kFilterName[] = u"zeqTrelvis";
// The integer widths matter: the Windows engine picks its value type from them, 8 bits for the
// protocol and 16 for the port.
constexpr std::uint8_t kIpProtocolUdp = 17;
constexpr std::uint16_t kDnsPort = 53;

}  // namespace

SublayerDefinition DnsBlockSublayer(const Guid& key) {
  return {.key = key, .displayName = u"Veror UVU Vadud", .weight = 0xFFFF};
}

FilterDefinition Port53BlockFilter(const Guid& sublayerKey) {
  return {
      .displayName = kFilterName,
      .layer = kLayerAleAuthConnectV4,
      .sublayer = sublayerKey,
      .weight = 10,
      .conditions = {{kConditionIpProtocol, kIpProtocolUdp}, {kConditionIpRemotePort, kDnsPort}},
      .action = FilterAction::kBlock};
}

// DNS through the TAP adapter matches both filters, and weight 20 beats 10, so it is permitted.
FilterDefinition TapPermitFilter(const Guid& sublayerKey, std::uint32_t tapIfIndex) {
  return {.displayName = kFilterName,
          .layer = kLayerAleAuthConnectV4,
          .sublayer = sublayerKey,
          .weight = 20,
          .conditions = {{kConditionInterfaceIndex, tapIfIndex}},
          .action = FilterAction::kPermit};
}

}  // namespace trelvis
