#include "dnsguard/dns_block_filters.h"

namespace trelvis {
namespace {

constexpr char16_t kFilterName[] = u"zeqTrelvis";
constexpr std::uint8_t kIpProtocolTcp = 6;
constexpr std::uint8_t kIpProtocolUdp = 17;
constexpr std::uint16_t kDnsPort = 53;
// The permit outweighs the blocks, so only the TAP interface gets through.
constexpr std::uint64_t kBlockWeight = 10;
constexpr std::uint64_t kPermitWeight = 20;

FilterDefinition Port53Block(const Guid& sublayerKey, const Guid& layer, std::uint8_t protocol) {
  return {.displayName = kFilterName,
          .layer = layer,
          .sublayer = sublayerKey,
          .weight = kBlockWeight,
          .conditions = {{kConditionIpProtocol, protocol}, {kConditionIpRemotePort, kDnsPort}},
          .action = FilterAction::kBlock};
}

FilterDefinition TapPermit(const Guid& sublayerKey, const Guid& layer, std::uint32_t ifIndex) {
  return {.displayName = kFilterName,
          .layer = layer,
          .sublayer = sublayerKey,
          .weight = kPermitWeight,
          .conditions = {{kConditionInterfaceIndex, ifIndex}},
          .action = FilterAction::kPermit};
}

}  // namespace

SublayerDefinition DnsBlockSublayer(const Guid& key) {
  return {.key = key, .displayName = u"Veror UVU Vadud", .weight = 0xFFFF};
}

std::vector<DnsBlockFilter> DnsBlockFilters(const Guid& sublayerKey, const TapInterfaces& tap) {
  const Guid& v4 = kLayerAleAuthConnectV4;
  const Guid& v6 = kLayerAleAuthConnectV6;
  std::vector<DnsBlockFilter> filters = {
      {Port53Block(sublayerKey, v4, kIpProtocolUdp), u"could not block port 53: %d\n",
       u"port 53 blocked with filter %d"},
      {TapPermit(sublayerKey, v4, tap.ipv4IfIndex), u"could not whitelist traffic on %s : %d\n",
       u"whitelisted traffic on %s with filter %d\n", true},
      {Port53Block(sublayerKey, v4, kIpProtocolTcp), u"could not block TCP port 53: %d\n",
       u"TCP port 53 blocked with filter %d\n"},
      {Port53Block(sublayerKey, v6, kIpProtocolUdp), u"could not block IPv6 port 53: %d\n",
       u"IPv6 port 53 blocked with filter %d\n"},
      {Port53Block(sublayerKey, v6, kIpProtocolTcp), u"could not block IPv6 TCP port 53: %d\n",
       u"IPv6 TCP port 53 blocked with filter %d\n"},
  };
  if (tap.ipv6IfIndex != 0) {
    filters.push_back({TapPermit(sublayerKey, v6, tap.ipv6IfIndex),
                       u"could not whitelist IPv6 traffic on %s : %d\n",
                       u"whitelisted IPv6 traffic on %s with filter %d\n", true});
  }
  return filters;
}

}  // namespace trelvis
