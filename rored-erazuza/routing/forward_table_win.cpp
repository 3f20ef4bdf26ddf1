// winsock2.h first: windows.h, which the others include, must not bring in
// the older winsock.h.
#include <winsock2.h>

#include <iphlpapi.h>

#include <cstring>

#include "routing/growing_table.h"
#include "routing/system_routing_calls.h"

namespace trelvis {
namespace {

static_assert(kErrorInsufficientBuffer == ERROR_INSUFFICIENT_BUFFER);

Ipv4Bytes BytesOf(DWORD networkOrderAddress) {
  Ipv4Bytes bytes{};
  std::memcpy(bytes.data(), &networkOrderAddress, bytes.size());
  return bytes;
}

}  // namespace

std::uint32_t ReadSystemForwardTable(std::vector<ForwardRow>& rows) {
  std::vector<unsigned char> buffer;
  const std::uint32_t code = ReadGrowingTable(
      [](unsigned char* data, std::uint32_t& size) {
        ULONG length = size;
        const DWORD answer =
            GetIpForwardTable(reinterpret_cast<MIB_IPFORWARDTABLE*>(data), &length, TRUE);
        size = length;
        return static_cast<std::uint32_t>(answer);
      },
      buffer);
  if (code != NO_ERROR) return code;
  const auto* table = reinterpret_cast<const MIB_IPFORWARDTABLE*>(buffer.data());
  rows.clear();
  for (DWORD i = 0; i < table->dwNumEntries; ++i) {
    const MIB_IPFORWARDROW& row = table->table[i];
    rows.push_back({.destination = BytesOf(row.dwForwardDest),
                    .nextHop = BytesOf(row.dwForwardNextHop),
                    .ifIndex = row.dwForwardIfIndex,
                    .metric = row.dwForwardMetric1,
                    .mask = BytesOf(row.dwForwardMask)});
  }
  return 0;
}

}  // namespace trelvis
