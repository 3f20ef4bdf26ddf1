// Adapters from the kernel: an adapter's friendly name is its interface name,
// and its gateways are the next hops of the routes through it.
#include <ifaddrs.h>
#include <net/if.h>
#include <netinet/in.h>

#include <algorithm>
#include <cerrno>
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

class KernelAdapterList final : public AdapterList {
 public:
  // The size is neither read nor changed, because getifaddrs allocates its own list. On an error
  // return before the clear below, adapters keeps its old contents.
  std::uint32_t ListAdapters(AdapterQuery query, std::uint32_t& /*bufferSize*/,
                             std::vector<Adapter>& adapters) override {
    ifaddrs* list = nullptr;
    if (getifaddrs(&list) != 0) return static_cast<std::uint32_t>(errno);
    std::vector<std::string> names;
    for (const ifaddrs* entry = list; entry != nullptr; entry = entry->ifa_next) {
      // An entry can come without an address, so the pointer is checked before the family is read.
      const bool hasIpv4 = entry->ifa_addr != nullptr && entry->ifa_addr->sa_family == AF_INET;
      if (query == AdapterQuery::kIpv4 && !hasIpv4) continue;
      // getifaddrs returns an entry per address, so an interface with two addresses appears twice;
      // its name is kept once, at its first place.
      if (std::find(names.begin(), names.end(), entry->ifa_name) == names.end()) {
        names.emplace_back(entry->ifa_name);
      }
    }
    // The names were copied into strings, so the list can go before the routes are read and no
    // later return leaks it.
    freeifaddrs(list);

    std::vector<KernelRoute> routes;
    // For kIpv4 the routes stay empty, and with them each adapter's gateway list.
    if (query == AdapterQuery::kAnyWithGateways) {
      if (const int error = ReadKernelRoutes(routes)) return static_cast<std::uint32_t>(error);
    }
    adapters.clear();
    for (const auto& name : names) {
      adapters.push_back({.friendlyName = Utf8ToUtf16(name).value_or(u""),
                          .ipv4IfIndex = if_nametoindex(name.c_str()),
                          .ipv4Gateways = GatewaysThrough(name, routes)});
    }
    // An empty result is reported as an error, so 0 means at least one adapter.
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
