// The best route to ::1 is the local route of the interface that holds it.
#include <ifaddrs.h>
#include <net/if.h>
#include <netinet/in.h>

#include <cstring>

#include "routing/system_routing_calls.h"

namespace trelvis {

std::uint32_t SystemIpv6LoopbackInterfaceIndex() {
  ifaddrs* list = nullptr;
  if (getifaddrs(&list) != 0) return kNoInterface;
  std::uint32_t index = kNoInterface;
  for (const ifaddrs* entry = list; entry != nullptr; entry = entry->ifa_next) {
    if (entry->ifa_addr == nullptr || entry->ifa_addr->sa_family != AF_INET6) continue;
    sockaddr_in6 address{};
    std::memcpy(&address, entry->ifa_addr, sizeof address);
    if (std::memcmp(&address.sin6_addr, &in6addr_loopback, sizeof in6addr_loopback) == 0) {
      index = if_nametoindex(entry->ifa_name);
      break;
    }
  }
  freeifaddrs(list);
  return index == 0 ? kNoInterface : index;
}

}  // namespace trelvis
