// What the DNS block installs: one sublayer of the highest weight, a filter
// blocking UDP to remote port 53 and a heavier one permitting the TAP adapter.
#pragma once

#include <cstdint>

#include "dnsguard/filter_engine.h"

namespace trelvis {

inline constexpr Guid kLayerAleAuthConnectV4{
    0xc38d57d1, 0x05a7, 0x4c33, {0x90, 0x4f, 0x7f, 0xbc, 0xee, 0xe6, 0x0e, 0x82}};
inline constexpr Guid kConditionIpProtocol{
    0x3971ef2b, 0x623e, 0x4f9a, {0x8c, 0xb1, 0x6e, 0x79, 0xb8, 0x06, 0xb9, 0xa7}};
inline constexpr Guid kConditionIpRemotePort{
    0xc35a604d, 0xd22b, 0x4e1a, {0x91, 0xb4, 0x68, 0xf6, 0x74, 0xee, 0x67, 0x4b}};
inline constexpr Guid kConditionInterfaceIndex{
    0x667fd755, 0xd695, 0x434a, {0x8a, 0xf5, 0xd3, 0x83, 0x5a, 0x12, 0x59, 0xbc}};

SublayerDefinition DnsBlockSublayer(const Guid& key);
FilterDefinition Port53BlockFilter(const Guid& sublayerKey);
FilterDefinition TapPermitFilter(const Guid& sublayerKey, std::uint32_t tapIfIndex);

}  // namespace trelvis
