// winsock2.h first: windows.h, which the others include, must not bring in
// the older winsock.h.
#include <winsock2.h>

#include <iphlpapi.h>

#include <cstring>

#include "routing/system_routing_calls.h"

namespace trelvis {
namespace {

Ipv4Bytes BytesOf(DWORD networkOrderAddress) {
  Ipv4Bytes bytes{};
  std::memcpy(bytes.data(), &networkOrderAddress, bytes.size());
  return bytes;
}

}  // namespace

std::uint32_t ReadSystemForwardTable(std::vector<ForwardRow>& rows) {
  ULONG size = 0;
  // This first call passes no buffer and only asks for the size, so ERROR_INSUFFICIENT_BUFFER is
  // the expected answer.
  DWORD code = GetIpForwardTable(nullptr, &size, TRUE);
  if (code != ERROR_INSUFFICIENT_BUFFER) return code;
  std::vector<unsigned char> buffer(size);
  auto* table = reinterpret_cast<MIB_IPFORWARDTABLE*>(buffer.data());
  code = GetIpForwardTable(table, &size, TRUE);
  if (code != NO_ERROR) return code;
  // Cleared only once the table has been read, so an error code leaves the caller's rows as they
  // were.
  rows.clear();
  for (DWORD i = 0; i < table->dwNumEntries; ++i) {
    const MIB_IPFORWARDROW& row = table->table[i];
    rows.push_back({.destination = BytesOf(row.dwForwardDest),
                    .nextHop = BytesOf(row.dwForwardNextHop),
                    .ifIndex = row.dwForwardIfIndex,
                    .metric = row.dwForwardMetric1});
  }
  return 0;
}

}  // namespace trelvis
