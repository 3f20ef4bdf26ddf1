/*
 * Reads and writes the header in front of a SOCKS5 UDP payload. The three leading bytes are
 * handled here and the address is left to the shared wire format functions; both directions return
 * the full header length, which is also the payload's offset.
 */
#include "socks5/udp_header.h"

#include <utility>

#include "socks5/wire_format.h"

namespace quorvan::socks5 {
namespace {

constexpr std::size_t kReservedAndFragmentSize = 3;

}  // namespace

boost::system::result<std::size_t> ParseUdpHeader(std::span<const std::uint8_t> datagram, UdpHeader& header) {
  if (datagram.size() < kReservedAndFragmentSize) return Error::TruncatedUdpHeader;
  if (datagram[0] != 0 || datagram[1] != 0) return Error::BadReserved;
  TargetAddress destination;
  const auto address_size = ParseAddress(datagram.subspan(kReservedAndFragmentSize), destination);
  if (!address_size) {
    // No further bytes of a datagram can arrive, so asking for more would make no sense to the
    // caller.
    if (address_size.error() == Error::NeedMore) return Error::TruncatedUdpHeader;
    return address_size.error();
  }
  header = UdpHeader{datagram[2], std::move(destination)};
  // For an IPv4 destination this is 3 + 7 = 10.
  return kReservedAndFragmentSize + *address_size;
}

boost::system::result<std::size_t> EncodeUdpHeader(const TargetAddress& destination, std::span<std::uint8_t> out) {
  const auto address_size = EncodedAddressSize(destination);
  if (!address_size) return address_size.error();
  const std::size_t size = kReservedAndFragmentSize + *address_size;
  // Checked before the first write, so a failure leaves `out` untouched and WriteAddress has the
  // room it relies on.
  if (out.size() < size) return Error::UdpBufferTooSmall;
  out[0] = 0;
  out[1] = 0;
  out[2] = 0;
  WriteAddress(destination, out.subspan(kReservedAndFragmentSize));
  return size;
}

}  // namespace quorvan::socks5
