// winsock2.h first: windows.h, which the others include, must not bring in
// the older winsock.h.
#include <winsock2.h>

#include <ws2tcpip.h>

#include <iphlpapi.h>

#include <cstring>
#include <new>
#include <vector>

#include "common/no_destructor.h"
#include "netinfo/adapter_list.h"

namespace trelvis {
namespace {

// Converts the IPv4 gateways to dotted text in list order and passes over other families.
std::vector<std::u16string> Ipv4Gateways(const IP_ADAPTER_ADDRESSES& adapter) {
  std::vector<std::u16string> gateways;
  for (auto* gateway = adapter.FirstGatewayAddress; gateway != nullptr; gateway = gateway->Next) {
    const sockaddr* address = gateway->Address.lpSockaddr;
    if (address == nullptr || address->sa_family != AF_INET) continue;
    wchar_t text[INET_ADDRSTRLEN] = {};
    auto* ipv4 = reinterpret_cast<const sockaddr_in*>(address);
    if (InetNtopW(AF_INET, &ipv4->sin_addr, text, INET_ADDRSTRLEN) != nullptr) {
      // The cast relies on wchar_t being 16 bits wide on Windows.
      gateways.emplace_back(reinterpret_cast<const char16_t*>(text));
    }
  }
  return gateways;
}

std::vector<Ipv4Network> Ipv4Networks(const IP_ADAPTER_ADDRESSES& adapter) {
  std::vector<Ipv4Network> networks;
  for (auto* unicast = adapter.FirstUnicastAddress; unicast != nullptr; unicast = unicast->Next) {
    const sockaddr* address = unicast->Address.lpSockaddr;
    if (address == nullptr || address->sa_family != AF_INET) continue;
    Ipv4Network network{.address = {}, .prefixLength = unicast->OnLinkPrefixLength};
    auto* ipv4 = reinterpret_cast<const sockaddr_in*>(address);
    std::memcpy(network.address.data(), &ipv4->sin_addr, network.address.size());
    networks.push_back(network);
  }
  return networks;
}

class SystemAdapters final : public AdapterList {
 public:
  std::uint32_t ListAdapters(AdapterQuery query, std::uint32_t& bufferSize,
                             std::vector<Adapter>& adapters) override {
    const bool ipv4 = query == AdapterQuery::kIpv4;
    const ULONG family = ipv4 ? AF_INET : AF_UNSPEC;
    const ULONG flags = ipv4 ? 0 : GAA_FLAG_INCLUDE_PREFIX | GAA_FLAG_INCLUDE_GATEWAYS;
    std::vector<unsigned char> buffer;
    try {
      buffer.resize(bufferSize);
    } catch (const std::bad_alloc&) {
      return kErrorNotEnoughMemory;
    }
    auto* list = reinterpret_cast<IP_ADAPTER_ADDRESSES*>(buffer.data());
    ULONG size = bufferSize;
    const ULONG code = GetAdaptersAddresses(family, flags, nullptr, list, &size);
    bufferSize = size;
    if (code != NO_ERROR) return code;
    adapters.clear();
    for (const auto* adapter = list; adapter != nullptr; adapter = adapter->Next) {
      adapters.push_back({.friendlyName = reinterpret_cast<const char16_t*>(adapter->FriendlyName),
                          .ipv4IfIndex = adapter->IfIndex,
                          .ipv4Gateways = Ipv4Gateways(*adapter),
                          .ipv4Networks = Ipv4Networks(*adapter),
                          .ipv6IfIndex = adapter->Ipv6IfIndex});
    }
    return 0;
  }
};

}  // namespace

AdapterList& SystemAdapterList() {
  static NoDestructor<SystemAdapters> adapters;
  return *adapters;
}

}  // namespace trelvis
