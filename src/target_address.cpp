/*
 * Converts and prints a target that is either a domain name with a port or an IP endpoint, testing
 * IsDomain() before it picks the accessor.
 */
#include "target_address.h"

#include <fmt/format.h>

namespace quorvan {

TargetAddress TargetAddress::FromUdp(const boost::asio::ip::udp::endpoint& endpoint) {
  return TargetAddress(boost::asio::ip::tcp::endpoint(endpoint.address(), endpoint.port()));
}

std::uint16_t TargetAddress::Port() const {
  return IsDomain() ? Domain().port : Endpoint().port();
}

std::string TargetAddress::ToString() const {
  if (IsDomain()) return fmt::format("{}:{}", Domain().host, Domain().port);
  return EndpointText(Endpoint());
}

std::string EndpointText(const boost::asio::ip::address& address, std::uint16_t port) {
  // Brackets keep the address's own colons apart from the port: [::1]:443.
  if (address.is_v6()) return fmt::format("[{}]:{}", address.to_string(), port);
  return fmt::format("{}:{}", address.to_string(), port);
}

}  // namespace quorvan
