#include "base/target_address.h"

#include <charconv>

#include <fmt/format.h>
#include <boost/asio/ip/address.hpp>

#include "base/outside_text.h"

namespace quorvan {
TargetAddress TargetAddress::FromUdp(const boost::asio::ip::udp::endpoint& endpoint) {
  return TargetAddress(boost::asio::ip::tcp::endpoint(endpoint.address(), endpoint.port()));
}

std::string TargetAddress::ToString() const {
  if (IsDomain()) return fmt::format("{}:{}", OutsideText{Domain().host}, Domain().port);
  return EndpointText(Endpoint());
}

std::string EndpointText(const boost::asio::ip::address& address, std::uint16_t port) {
  // Brackets keep the address's own colons apart from the one before the port.
  if (address.is_v6()) return fmt::format("[{}]:{}", address.to_string(), port);
  return fmt::format("{}:{}", address.to_string(), port);
}

std::optional<std::uint16_t> ParsePort(std::string_view text) {
  std::uint16_t port = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), port);
  // Checking the end rejects "80x", where parsing stops after "80"; "65536" fails as out of range.
  if (text.empty() || error != std::errc{} || end != text.data() + text.size()) return std::nullopt;
  return port;
}

std::optional<boost::asio::ip::tcp::endpoint> ParseSocketAddress(std::string_view text) {
  // The address parser reads a C string and would stop at the NUL.
  if (text.find('\0') != std::string_view::npos) return std::nullopt;
  std::string_view host;
  std::string_view port;
  bool bracketed = false;
  if (text.starts_with('[')) {
    const auto close = text.find("]:");
    if (close == std::string_view::npos) return std::nullopt;
    // In "[::1]:80" the "]:" is at index 4, so the host is the 3 characters from index 1 and the
    // port starts at index 6.
    host = text.substr(1, close - 1);
    port = text.substr(close + 2);
    bracketed = true;
  } else {
    const auto colon = text.rfind(':');
    if (colon == std::string_view::npos) return std::nullopt;
    host = text.substr(0, colon);
    port = text.substr(colon + 1);
  }
  boost::system::error_code error;
  const auto address = boost::asio::ip::make_address(std::string(host), error);
  const auto port_number = ParsePort(port);
  if (error || address.is_v6() != bracketed || !port_number) return std::nullopt;
  return boost::asio::ip::tcp::endpoint{address, *port_number};
}

}  // namespace quorvan
