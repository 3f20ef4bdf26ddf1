// Adapters from the kernel: an adapter's friendly name is its interface name,
// and its gateways are the next hops of the routes through it.
#include <ifaddrs.h>
#include <net/if.h>
#include <netinet/in.h>

#include <algorithm>
#include <bit>
#include <cerrno>
#include <cstring>
#include <string>

#include "common/no_destructor.h"
#include "common/text.h"
#include "netinfo/adapter_list.h"
#include "netinfo/ipv4_text.h"
#include "netinfo/kernel_routes_posix.h"

namespace trelvis {
namespace {

std::vector<std::u16string> GatewaysThrough(const std::string& name,
                                            const std::vector<KernelRoute>& routes) {
  std::vector<std::u16string> gateways;
  for (const auto& route : routes) {
    if (route.interfaceName != name || route.gateway == Ipv4Bytes{}) continue;
    auto text = DottedText(route.gateway);
    if (std::find(gateways.begin(), gateways.end(), text) == gateways.end()) {
      gateways.push_back(std::move(text));
    }
  }
  return gateways;
}

Ipv4Bytes BytesOf(const sockaddr* address) {
  sockaddr_in ipv4{};
  std::memcpy(&ipv4, address, sizeof ipv4);
  Ipv4Bytes bytes{};
  std::memcpy(bytes.data(), &ipv4.sin_addr, bytes.size());
  return bytes;
}

Ipv4Network NetworkOf(const ifaddrs& entry) {
  Ipv4Network network{.address = BytesOf(entry.ifa_addr), .prefixLength = 0};
  if (entry.ifa_netmask != nullptr) {
    for (const std::uint8_t byte : BytesOf(entry.ifa_netmask)) {
      network.prefixLength = static_cast<std::uint8_t>(network.prefixLength + std::popcount(byte));
    }
  }
  return network;
}

class KernelAdapterList final : public AdapterList {
 public:
  std::uint32_t ListAdapters(AdapterQuery query, std::uint32_t& /*bufferSize*/,
                             std::vector<Adapter>& adapters) override {
    ifaddrs* list = nullptr;
    if (getifaddrs(&list) != 0) return static_cast<std::uint32_t>(errno);
    std::vector<std::string> names;
    std::vector<std::vector<Ipv4Network>> networks;  // by the index in names
    for (const ifaddrs* entry = list; entry != nullptr; entry = entry->ifa_next) {
      const bool hasIpv4 = entry->ifa_addr != nullptr && entry->ifa_addr->sa_family == AF_INET;
      if (query == AdapterQuery::kIpv4 && !hasIpv4) continue;
      auto name = std::find(names.begin(), names.end(), entry->ifa_name);
      if (name == names.end()) {
        name = names.emplace(names.end(), entry->ifa_name);
        networks.emplace_back();
      }
      if (hasIpv4) {
        networks[static_cast<std::size_t>(name - names.begin())].push_back(NetworkOf(*entry));
      }
    }
    freeifaddrs(list);

    std::vector<KernelRoute> routes;
    if (query == AdapterQuery::kAnyWithGateways) {
      if (const int error = ReadKernelRoutes(routes)) return static_cast<std::uint32_t>(error);
    }
    adapters.clear();
    for (std::size_t i = 0; i < names.size(); ++i) {
      // The kernel gives an interface one index for every family.
      const auto ifIndex = if_nametoindex(names[i].c_str());
      adapters.push_back({.friendlyName = Utf8ToUtf16(names[i]).value_or(u""),
                          .ipv4IfIndex = ifIndex,
                          .ipv4Gateways = GatewaysThrough(names[i], routes),
                          .ipv4Networks = std::move(networks[i]),
                          .ipv6IfIndex = ifIndex});
    }
    if (adapters.empty()) return kErrorNoData;
    return 0;
  }
};

}  // namespace

AdapterList& SystemAdapterList() {
  static NoDestructor<KernelAdapterList> adapters;
  return *adapters;
}

}  // namespace trelvis
