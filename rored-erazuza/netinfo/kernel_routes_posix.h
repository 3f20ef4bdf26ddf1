// The kernel's IPv4 routes as /proc/net/route lists them.
#pragma once

#include <cstdint>
#include <istream>
#include <string>
#include <vector>

#include "netinfo/adapter_list.h"

namespace trelvis {

struct KernelRoute {
  std::string interfaceName;
  Ipv4Bytes destination{};
  Ipv4Bytes gateway{};
  Ipv4Bytes mask{};
  std::uint32_t metric = 0;
};

// Returns 0 or the errno of opening the table.
int ReadKernelRoutes(std::vector<KernelRoute>& routes);
std::vector<KernelRoute> ParseKernelRoutes(std::istream& table);

}  // namespace trelvis
