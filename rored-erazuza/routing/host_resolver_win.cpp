#include <winsock2.h>
#include <ws2tcpip.h>

#include <mutex>

#include "routing/system_error_text.h"
#include "routing/system_routing_calls.h"

namespace trelvis {
namespace {

// The socket library is started once per process and left running.
void StartSocketLibrary() {
  static std::once_flag started;
  std::call_once(started, [] {
    WSADATA data{};
    WSAStartup(MAKEWORD(2, 2), &data);
  });
}

AddressFamily FamilyOf(int family) {
  if (family == AF_INET) return AddressFamily::kIpv4;
  if (family == AF_INET6) return AddressFamily::kIpv6;
  return AddressFamily::kOther;
}

std::u16string Ipv4Text(const sockaddr* address) {
  wchar_t text[INET_ADDRSTRLEN] = {};
  const auto* ipv4 = reinterpret_cast<const sockaddr_in*>(address);
  if (InetNtopW(AF_INET, &ipv4->sin_addr, text, INET_ADDRSTRLEN) == nullptr) return {};
  return reinterpret_cast<const char16_t*>(text);
}

}  // namespace

Resolution ResolveWithSystem(const std::string& host) {
  StartSocketLibrary();
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  hints.ai_protocol = IPPROTO_TCP;
  addrinfo* results = nullptr;
  Resolution resolution;
  resolution.error = getaddrinfo(host.c_str(), nullptr, &hints, &results);
  if (resolution.error != 0) {
    resolution.errorText = SystemErrorText(static_cast<std::uint32_t>(resolution.error));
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
