/*
 * Resolves a host name through getaddrinfo into a Resolution that carries either an error with its
 * text or the addresses. ResolveWithSystem starts the socket library before the call, then walks
 * the linked result list in order. IPv4 entries get dotted text; entries of other families are
 * kept with empty text.
 */
#include <cstring>
#include <memory>

#include "netinfo/ipv4_text.h"
#include "routing/host_resolver.h"
#include "routing/system_addrinfo.h"
#include "routing/system_routing_calls.h"

namespace trelvis {
namespace {

using AddressList = std::unique_ptr<addrinfo, decltype(&freeaddrinfo)>;

AddressFamily FamilyOf(int family) {
  if (family == AF_INET) return AddressFamily::kIpv4;
  if (family == AF_INET6) return AddressFamily::kIpv6;
  return AddressFamily::kOther;
}

// The caller must have checked for AF_INET, since the bytes are copied out as a sockaddr_in.
std::u16string Ipv4Text(const sockaddr* address) {
  sockaddr_in ipv4{};
  std::memcpy(&ipv4, address, sizeof ipv4);
  Ipv4Bytes bytes{};
  std::memcpy(bytes.data(), &ipv4.sin_addr, bytes.size());
  return DottedText(bytes);
}

}  // namespace

Resolution ResolveWithSystem(const std::string& host) {
  StartSocketLibrary();
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  // Without a socket type, getaddrinfo may list the same address once per type.
  hints.ai_socktype = SOCK_STREAM;
  hints.ai_protocol = IPPROTO_TCP;
  addrinfo* first = nullptr;
  Resolution resolution;
  resolution.error = getaddrinfo(host.c_str(), nullptr, &hints, &first);
  if (resolution.error != 0) {
    resolution.errorText = ResolverErrorText(resolution.error);
    return resolution;
  }
  // Owns the list from here, so it is freed even if building the addresses throws.
  const AddressList results(first, &freeaddrinfo);
  for (const addrinfo* result = results.get(); result != nullptr; result = result->ai_next) {
    ResolvedAddress address{
        .family = FamilyOf(result->ai_family), .flags = result->ai_flags, .text = {}};
    if (address.family == AddressFamily::kIpv4) address.text = Ipv4Text(result->ai_addr);
    resolution.addresses.push_back(std::move(address));
  }
  return resolution;
}

}  // namespace trelvis
