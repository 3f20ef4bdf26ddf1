// The machine's network adapters as the routing and filtering code needs
// them. The byte-size protocol mirrors the system call, so the callers' retry
// rules are the same portable code on every target.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace trelvis {

inline constexpr std::uint32_t kErrorNotEnoughMemory = 8;
inline constexpr std::uint32_t kErrorBufferOverflow = 111;
inline constexpr std::uint32_t kErrorNoData = 232;

using Ipv4Bytes = std::array<std::uint8_t, 4>;  // network order

// An address of an adapter with the length of its on-link prefix.
struct Ipv4Network {
  Ipv4Bytes address{};
  std::uint8_t prefixLength = 0;
};

enum class AdapterQuery {
  kIpv4,             // IPv4 adapters, no gateways
  kAnyWithGateways,  // every family, with prefixes and gateways
};

struct Adapter {
  std::u16string friendlyName;
  std::uint32_t ipv4IfIndex = 0;
  std::vector<std::u16string> ipv4Gateways;  // dotted text, in list order
  std::vector<Ipv4Network> ipv4Networks;     // its unicast addresses
  // The IPv6 stack numbers interfaces apart from IPv4; 0 when the adapter
  // has no IPv6.
  std::uint32_t ipv6IfIndex = 0;
};

class AdapterList {
 public:
  virtual ~AdapterList() = default;
  // Lists the adapters into a buffer of bufferSize bytes. Returns 0 or the
  // system error; on kErrorBufferOverflow bufferSize then holds the size needed.
  virtual std::uint32_t ListAdapters(AdapterQuery query, std::uint32_t& bufferSize,
                                     std::vector<Adapter>& adapters) = 0;
};

AdapterList& SystemAdapterList();

}  // namespace trelvis
