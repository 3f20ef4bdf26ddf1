// What the DNS block installs: one sublayer of the highest weight and, on the
// IPv4 and IPv6 connect layers, filters blocking UDP and TCP to remote port
// 53 under a heavier one permitting the TAP adapter's interface.
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

#include "dnsguard/filter_engine.h"

namespace trelvis {

inline constexpr Guid kLayerAleAuthConnectV4{
    0xc38d57d1, 0x05a7, 0x4c33, {0x90, 0x4f, 0x7f, 0xbc, 0xee, 0xe6, 0x0e, 0x82}};
inline constexpr Guid kLayerAleAuthConnectV6{
    0x4a72393b, 0x319f, 0x44bc, {0x84, 0xc3, 0xba, 0x54, 0xdc, 0xb3, 0xb6, 0xb4}};
inline constexpr Guid kConditionIpProtocol{
    0x3971ef2b, 0x623e, 0x4f9a, {0x8c, 0xb1, 0x6e, 0x79, 0xb8, 0x06, 0xb9, 0xa7}};
inline constexpr Guid kConditionIpRemotePort{
    0xc35a604d, 0xd22b, 0x4e1a, {0x91, 0xb4, 0x68, 0xf6, 0x74, 0xee, 0x67, 0x4b}};
inline constexpr Guid kConditionInterfaceIndex{
    0x667fd755, 0xd695, 0x434a, {0x8a, 0xf5, 0xd3, 0x83, 0x5a, 0x12, 0x59, 0xbc}};

// The TAP adapter's interface on each IP version; 0 for none.
struct TapInterfaces {
  std::uint32_t ipv4IfIndex = 0;
  std::uint32_t ipv6IfIndex = 0;
};

// A filter with the lines written when adding it fails (the code as %d) or
// succeeds (the filter id as %d); a line with namesTap has the TAP adapter's
// name as its first %s.
struct DnsBlockFilter {
  FilterDefinition definition;
  std::u16string_view failureFormat;
  std::u16string_view successFormat;
  bool namesTap = false;
};

SublayerDefinition DnsBlockSublayer(const Guid& key);
// In the order they are added. Without an IPv6 interface nothing permits
// IPv6 DNS: the TAP adapter cannot carry it then.
std::vector<DnsBlockFilter> DnsBlockFilters(const Guid& sublayerKey, const TapInterfaces& tap);

}  // namespace trelvis
