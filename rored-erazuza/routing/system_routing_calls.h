// The system calls behind SystemRoutingPlatform, one file per target.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "routing/routing_platform.h"

namespace trelvis {

std::uint32_t ReadSystemForwardTable(std::vector<ForwardRow>& rows);
std::uint32_t SystemIpv6LoopbackInterfaceIndex();
Resolution ResolveWithSystem(const std::string& host);

}  // namespace trelvis
