#include "socks5/wire_format.h"

#include <algorithm>
#include <array>
#include <string>
#include <utility>

#include "socks5/protocol.h"

namespace quorvan::socks5 {
namespace {

constexpr std::size_t kPortSize = 2;

std::uint16_t ReadPort(std::span<const std::uint8_t> bytes) {
  // The high byte comes first: 1F 90 gives 0x1F90, port 8080.
  return static_cast<std::uint16_t>((bytes[0] << 8) | bytes[1]);
}

void WritePort(std::uint16_t port, std::span<std::uint8_t> out) {
  out[0] = static_cast<std::uint8_t>(port >> 8);
  out[1] = static_cast<std::uint8_t>(port & 0xFF);
}

// The address class sets the width, so the whole form takes 1 + 4 + 2 = 7 bytes for IPv4 and 1 +
// 16 + 2 = 19 for IPv6. The type byte is skipped, since ParseAddress has already judged it.
template <typename Address>
boost::system::result<std::size_t> ParseIpAddress(std::span<const std::uint8_t> bytes, TargetAddress& address) {
  typename Address::bytes_type raw{};
  const std::size_t size = 1 + raw.size() + kPortSize;
  if (bytes.size() < size) return Error::NeedMore;
  std::copy_n(bytes.begin() + 1, raw.size(), raw.begin());
  address = boost::asio::ip::tcp::endpoint(Address(raw), ReadPort(bytes.subspan(1 + raw.size())));
  return size;
}

boost::system::result<std::size_t> ParseDomain(std::span<const std::uint8_t> bytes, TargetAddress& address) {
  if (bytes.size() < 2) return Error::NeedMore;
  const std::size_t length = bytes[1];
  // Rejected before the port has arrived, as no further byte could make it valid.
  if (length == 0) return Error::EmptyDomain;
  // An 11-byte name such as "example.com" needs 2 + 11 + 2 = 15 bytes.
  const std::size_t size = 2 + length + kPortSize;
  if (bytes.size() < size) return Error::NeedMore;
  const auto name = bytes.subspan(2, length);
  address = DomainAddress{std::string(name.begin(), name.end()), ReadPort(bytes.subspan(2 + length))};
  return size;
}

template <std::size_t N>
std::size_t WriteIpAddress(AddressType type, const std::array<unsigned char, N>& raw, std::uint16_t port,
                           std::span<std::uint8_t> out) {
  out[0] = static_cast<std::uint8_t>(type);
  std::copy(raw.begin(), raw.end(), out.begin() + 1);
  WritePort(port, out.subspan(1 + N));
  return 1 + N + kPortSize;
}

}  // namespace

// Checks follow the order of the bytes, so a bad version or code fails as soon as it arrives,
// while a short but valid start yields NeedMore.
boost::system::result<std::uint8_t> ParseHead(std::span<const std::uint8_t> bytes, bool (*is_valid_code)(std::uint8_t),
                                              Error invalid_code) {
  if (bytes.empty()) return Error::NeedMore;
  if (bytes[0] != kVersion) return Error::BadVersion;
  if (bytes.size() < 2) return Error::NeedMore;
  if (!is_valid_code(bytes[1])) return invalid_code;
  if (bytes.size() < kHeadSize) return Error::NeedMore;
  if (bytes[2] != 0) return Error::BadReserved;
  return bytes[1];
}

void WriteHead(std::uint8_t code, std::span<std::uint8_t> out) {
  out[0] = kVersion;
  out[1] = code;
  out[2] = 0;
}

boost::system::result<std::size_t> ParseAddress(std::span<const std::uint8_t> bytes, TargetAddress& address) {
  if (bytes.empty()) return Error::NeedMore;
  TargetAddress parsed;
  // This answer stands when the type byte matches none of the cases below.
  boost::system::result<std::size_t> size = Error::UnknownAddressType;
  switch (static_cast<AddressType>(bytes[0])) {
    case AddressType::Ipv4: size = ParseIpAddress<boost::asio::ip::address_v4>(bytes, parsed); break;
    case AddressType::Ipv6: size = ParseIpAddress<boost::asio::ip::address_v6>(bytes, parsed); break;
    case AddressType::Domain: size = ParseDomain(bytes, parsed); break;
  }
  // The result is built in a local first, so `address` keeps its old value on failure.
  if (size) address = std::move(parsed);
  return size;
}

boost::system::result<std::size_t> EncodedAddressSize(const TargetAddress& address) {
  // Chooses by the same is_v4 test as WriteAddress, so both agree on the size; an IPv4-mapped IPv6
  // address counts as IPv6.
  if (!address.IsDomain()) return address.Endpoint().address().is_v4() ? 1 + 4 + kPortSize : 1 + 16 + kPortSize;
  const std::size_t length = address.Domain().host.size();
  if (length == 0) return Error::EmptyDomain;
  // The length has a single byte on the wire, where 256 would become 0.
  if (length > kMaxDomainSize) return Error::DomainTooLong;
  return 2 + length + kPortSize;
}

std::size_t WriteAddress(const TargetAddress& address, std::span<std::uint8_t> out) {
  if (address.IsDomain()) {
    const std::string& host = address.Domain().host;
    out[0] = static_cast<std::uint8_t>(AddressType::Domain);
    out[1] = static_cast<std::uint8_t>(host.size());
    std::copy(host.begin(), host.end(), out.begin() + 2);
    WritePort(address.Domain().port, out.subspan(2 + host.size()));
    return 2 + host.size() + kPortSize;
  }
  const boost::asio::ip::address& ip = address.Endpoint().address();
  const std::uint16_t port = address.Endpoint().port();
  if (ip.is_v4()) return WriteIpAddress(AddressType::Ipv4, ip.to_v4().to_bytes(), port, out);
  return WriteIpAddress(AddressType::Ipv6, ip.to_v6().to_bytes(), port, out);
}

}  // namespace quorvan::socks5
