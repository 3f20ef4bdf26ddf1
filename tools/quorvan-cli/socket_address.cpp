#include "socket_address.h"

#include <charconv>
#include <cstdint>

#include <fmt/format.h>
#include <boost/asio/ip/address.hpp>

namespace quorvan::cli {
namespace {

bool IsPortNumber(std::string_view digits) {
  std::uint16_t number = 0;
  const char* const end = digits.data() + digits.size();
  const auto parsed = std::from_chars(digits.data(), end, number);
  return !digits.empty() && parsed.ec == std::errc{} && parsed.ptr == end;
}

}  // namespace

bool IsIpSocketAddress(std::string_view text) {
  const auto last_colon = text.rfind(':');
  // make_address reads a C string and would stop at a NUL.
  if (last_colon == std::string_view::npos || text.find('\0') != std::string_view::npos) return false;
  std::string_view host = text.substr(0, last_colon);
  const bool in_brackets = host.size() >= 2 && host.front() == '[' && host.back() == ']';
  if (in_brackets) host = host.substr(1, host.size() - 2);
  boost::system::error_code error;
  const auto address = boost::asio::ip::make_address(std::string(host), error);
  return !error && address.is_v6() == in_brackets && IsPortNumber(text.substr(last_colon + 1));
}

std::string SocketAddressProblem(std::string_view what, std::string_view text) {
  if (IsIpSocketAddress(text)) return {};
  return fmt::format("{} must be {}, not \"{}\"", what, kSocketAddressForm, text);
}

}  // namespace quorvan::cli
