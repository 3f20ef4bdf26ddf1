#include "acl/embedded_ipv4.h"

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>

namespace quorvan::acl {
namespace {

using Bytes = boost::asio::ip::address_v6::bytes_type;

constexpr std::array<std::uint8_t, 12> kNat64Prefix = {0x00, 0x64, 0xff, 0x9b, 0, 0, 0, 0, 0, 0, 0, 0};
constexpr std::array<std::uint8_t, 12> kZeroPrefix = {};

boost::asio::ip::address_v4 Ipv4At(const Bytes& bytes, std::size_t offset) {
  return boost::asio::ip::address_v4({bytes[offset], bytes[offset + 1], bytes[offset + 2], bytes[offset + 3]});
}

template <typename Prefix>
bool StartsWith(const Bytes& bytes, const Prefix& prefix) {
  return std::equal(prefix.begin(), prefix.end(), bytes.begin());
}

}  // namespace

std::optional<boost::asio::ip::address_v4> EmbeddedIpv4(const boost::asio::ip::address_v6& address) {
  const Bytes bytes = address.to_bytes();
  if (address.is_v4_mapped() || StartsWith(bytes, kNat64Prefix)) return Ipv4At(bytes, 12);
  if (bytes[0] == 0x20 && bytes[1] == 0x02) return Ipv4At(bytes, 2);
  if (StartsWith(bytes, kZeroPrefix) && !address.is_unspecified() && !address.is_loopback()) return Ipv4At(bytes, 12);
  return std::nullopt;
}

}  // namespace quorvan::acl
