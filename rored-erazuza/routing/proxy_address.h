// Addresses that cannot be a proxy's: its host route and its deletion would
// take a route the machine needs (the default route, loopback), or the proxy
// would lie behind the tunnel that is to carry its traffic.
#pragma once

#include <string_view>
#include <vector>

#include "netinfo/adapter_list.h"

namespace trelvis {

// What kind of address it is when no proxy can have it; empty otherwise.
std::u16string_view UnusableProxyKind(const Ipv4Bytes& address);

bool IsInsideAnyNetwork(const Ipv4Bytes& address, const std::vector<Ipv4Network>& networks);

}  // namespace trelvis
