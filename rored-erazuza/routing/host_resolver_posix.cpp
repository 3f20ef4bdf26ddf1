#include <arpa/inet.h>
#include <netdb.h>

#include "common/text.h"
#include "routing/system_routing_calls.h"

namespace trelvis {
namespace {

AddressFamily FamilyOf(int family) {
  if (family == AF_INET) return AddressFamily::kIpv4;
  if (family == AF_INET6) return AddressFamily::kIpv6;
  return AddressFamily::kOther;
}

std::u16string Ipv4Text(const sockaddr* address) {
  char text[INET_ADDRSTRLEN] = {};
  const auto* ipv4 = reinterpret_cast<const sockaddr_in*>(address);
  if (inet_ntop(AF_INET, &ipv4->sin_addr, text, sizeof text) == nullptr) return {};
  return Utf8ToUtf16(text).value_or(u"");
}

}  // namespace

Resolution ResolveWithSystem(const std::string& host) {
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  hints.ai_protocol = IPPROTO_TCP;
  addrinfo* results = nullptr;
  Resolution resolution;
  resolution.error = getaddrinfo(host.c_str(), nullptr, &hints, &results);
  if (resolution.error != 0) {
    resolution.errorText = Utf8ToUtf16(gai_strerror(resolution.error)).value_or(u"");
    return resolution;
  }
  for (const addrinfo* result = results; result != nullptr; result = result->ai_next) {
    ResolvedAddress address{
        .family = FamilyOf(result->ai_family), .flags = result->ai_flags, .text = {}};
    if (address.family == AddressFamily::kIpv4) address.text = Ipv4Text(result->ai_addr);
    resolution.addresses.push_back(std::move(address));
  }
  freeaddrinfo(results);
  return resolution;
}

}  // namespace trelvis
