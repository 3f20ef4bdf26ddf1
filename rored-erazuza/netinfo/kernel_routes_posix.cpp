#include "netinfo/kernel_routes_posix.h"

#include <cerrno>
#include <cstring>
#include <fstream>
#include <sstream>

namespace trelvis {
namespace {

// The table prints each address as the hex of its in-memory 32-bit value, so
// copying the parsed value back into memory restores network order.
bool ParseAddress(const std::string& hex, Ipv4Bytes& address) {
  std::uint32_t value = 0;
  std::istringstream in(hex);
  if (!(in >> std::hex >> value)) return false;
  std::memcpy(address.data(), &value, sizeof value);
  return true;
}

}  // namespace

std::vector<KernelRoute> ParseKernelRoutes(std::istream& table) {
  std::vector<KernelRoute> routes;
  std::string line;
  std::getline(table, line);  // column titles
  while (std::getline(table, line)) {
    std::istringstream fields(line);
    KernelRoute route;
    std::string destination, gateway, flags, refCount, use, mask;
    if (!(fields >> route.interfaceName >> destination >> gateway >> flags >> refCount >> use >>
          route.metric >> mask)) {
      continue;
    }
    if (ParseAddress(destination, route.destination) && ParseAddress(gateway, route.gateway) &&
        ParseAddress(mask, route.mask)) {
      routes.push_back(std::move(route));
    }
  }
  return routes;
}

int ReadKernelRoutes(std::vector<KernelRoute>& routes) {
  std::ifstream table("/proc/net/route");
  if (!table) return errno != 0 ? errno : ENOENT;
  routes = ParseKernelRoutes(table);
  return 0;
}

}  // namespace trelvis
