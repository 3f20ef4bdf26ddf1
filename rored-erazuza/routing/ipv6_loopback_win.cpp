// winsock2.h first: windows.h, which the others include, must not bring in
// the older winsock.h.
#include <winsock2.h>

#include <ws2tcpip.h>

#include <iphlpapi.h>

#include "routing/system_routing_calls.h"

namespace trelvis {

std::uint32_t SystemIpv6LoopbackInterfaceIndex() {
  sockaddr_in6 loopback{};
  loopback.sin6_family = AF_INET6;
  if (inet_pton(AF_INET6, "::1", &loopback.sin6_addr) != 1) return kNoInterface;
  DWORD index = 0;
  if (GetBestInterfaceEx(reinterpret_cast<sockaddr*>(&loopback), &index) != NO_ERROR) {
    return kNoInterface;
  }
  return index;
}

}  // namespace trelvis
