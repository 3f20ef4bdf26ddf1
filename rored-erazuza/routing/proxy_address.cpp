#include "routing/proxy_address.h"

#include <algorithm>
#include <cstdint>

namespace trelvis {
namespace {

std::uint32_t HostOrder(const Ipv4Bytes& address) {
  return (std::uint32_t{address[0]} << 24) | (std::uint32_t{address[1]} << 16) |
         (std::uint32_t{address[2]} << 8) | std::uint32_t{address[3]};
}

std::uint32_t PrefixMask(std::uint8_t prefixLength) {
  if (prefixLength == 0) return 0;
  if (prefixLength >= 32) return 0xFFFFFFFF;
  return ~std::uint32_t{0} << (32 - prefixLength);
}

}  // namespace

std::u16string_view UnusableProxyKind(const Ipv4Bytes& address) {
  // The whole of 0.0.0.0/8 names this host on this network, never a peer.
  if (address[0] == 0) return u"the unspecified address";
  if (address == Ipv4Bytes{255, 255, 255, 255}) return u"the broadcast address";
  if (address[0] == 127) return u"a loopback address";
  if ((address[0] & 0xF0) == 224) return u"a multicast address";
  return {};
}

bool IsInsideAnyNetwork(const Ipv4Bytes& address, const std::vector<Ipv4Network>& networks) {
  return std::any_of(networks.begin(), networks.end(), [&](const Ipv4Network& network) {
    const std::uint32_t mask = PrefixMask(network.prefixLength);
    return (HostOrder(address) & mask) == (HostOrder(network.address) & mask);
  });
}

}  // namespace trelvis
