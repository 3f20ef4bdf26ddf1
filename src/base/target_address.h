// The destination of a relayed connection or datagram: an IP socket address,
// or a domain name (at most 255 bytes) with a port that is passed on unresolved.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/ip/udp.hpp>

namespace quorvan {

struct DomainAddress {
  std::string host;
  std::uint16_t port = 0;
  friend bool operator==(const DomainAddress&, const DomainAddress&) = default;
};

class TargetAddress {
 public:
  TargetAddress() = default;
  TargetAddress(boost::asio::ip::tcp::endpoint endpoint) : value_(endpoint) {}
  TargetAddress(DomainAddress domain) : value_(std::move(domain)) {}

  static TargetAddress FromUdp(const boost::asio::ip::udp::endpoint& endpoint);

  bool IsDomain() const { return std::holds_alternative<DomainAddress>(value_); }
  const DomainAddress& Domain() const { return std::get<DomainAddress>(value_); }
  const boost::asio::ip::tcp::endpoint& Endpoint() const { return std::get<boost::asio::ip::tcp::endpoint>(value_); }
  // "host:port" for a domain; "1.2.3.4:80" or "[::1]:80" for an IP address.
  std::string ToString() const;

  friend bool operator==(const TargetAddress&, const TargetAddress&) = default;

 private:
  std::variant<boost::asio::ip::tcp::endpoint, DomainAddress> value_;
};

// "1.2.3.4:80" or "[::1]:80", for any IP endpoint.
std::string EndpointText(const boost::asio::ip::address& address, std::uint16_t port);

template <typename Endpoint>
std::string EndpointText(const Endpoint& endpoint) {
  return EndpointText(endpoint.address(), endpoint.port());
}

// A port in decimal digits, 0 to 65535, and nothing else.
std::optional<std::uint16_t> ParsePort(std::string_view text);

// The reverse of EndpointText: "1.2.3.4:80" or "[::1]:80", nothing else (no
// host names, no unbracketed IPv6 address).
std::optional<boost::asio::ip::tcp::endpoint> ParseSocketAddress(std::string_view text);

}  // namespace quorvan
