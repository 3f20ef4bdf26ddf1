#include "acl/destination.h"

#include <algorithm>
#include <charconv>
#include <optional>

#include <fmt/format.h>

#include "acl/embedded_ipv4.h"
#include "acl/numeric_ipv4.h"
#include "base/ascii_case.h"
#include "base/outside_text.h"

namespace quorvan::acl {
namespace {

namespace ip = boost::asio::ip;

constexpr std::size_t kMaxHostNameLength = 253;
constexpr std::size_t kMaxLabelLength = 63;

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

bool IsLabelCharacter(char c) {
  return IsDigit(c) || (AsciiToLower(c) >= 'a' && AsciiToLower(c) <= 'z') || c == '-' || c == '_';
}

// Lower case, without the final dot that makes a name fully qualified.
std::string CanonicalHostName(std::string_view name) {
  if (name.ends_with('.')) name.remove_suffix(1);
  std::string canonical(name);
  std::transform(canonical.begin(), canonical.end(), canonical.begin(), AsciiToLower);
  return canonical;
}

// Labels of letters, digits, '-' and '_' separated by dots; the last label
// is not all digits, so that a mistyped IPv4 address is no host name.
bool IsHostName(std::string_view name) {
  if (name.empty() || name.size() > kMaxHostNameLength) return false;
  std::size_t start = 0;
  std::string_view label;
  // The bound is inclusive so that a trailing dot yields an empty last label, which is refused:
  // for "a." the second turn starts at 2, the size of the text.
  while (start <= name.size()) {
    const std::size_t dot = std::min(name.find('.', start), name.size());
    label = name.substr(start, dot - start);
    if (label.empty() || label.size() > kMaxLabelLength || !std::all_of(label.begin(), label.end(), IsLabelCharacter)) {
      return false;
    }
    start = dot + 1;
  }
  return !std::all_of(label.begin(), label.end(), IsDigit);
}

std::optional<ip::address> ParseAddress(std::string_view text) {
  boost::system::error_code error;
  const auto address = ip::make_address(std::string(text), error);
  if (error) return std::nullopt;
  return address;
}

// An IPv4 address written as IPv4-mapped IPv6 reaches the same host, so it
// is matched as the IPv4 address.
ip::address Unmapped(const ip::address& address) {
  if (address.is_v6() && address.to_v6().is_v4_mapped()) {
    return ip::make_address_v4(ip::v4_mapped, address.to_v6());
  }
  return address;
}

template <typename Bytes>
bool SamePrefix(const Bytes& a, const Bytes& b, unsigned prefix_length) {
  // A prefix length of 12 compares one whole byte and leaves a rest of 4, which gives the mask
  // 0xF0 for the second byte.
  const unsigned whole_bytes = prefix_length / 8;
  if (!std::equal(a.begin(), a.begin() + whole_bytes, b.begin())) return false;
  const unsigned rest = prefix_length % 8;
  // This return also keeps a full-length prefix from reading past the array: 32 bits are 4 whole
  // bytes, and index 4 does not exist.
  if (rest == 0) return true;
  const auto mask = static_cast<std::uint8_t>(0xFF << (8 - rest));
  return (a[whole_bytes] & mask) == (b[whole_bytes] & mask);
}

bool InNetwork(const ip::address& address, const ip::address& network, unsigned prefix_length) {
  // The families have byte arrays of different lengths, so an IPv4 address is in no IPv6 network,
  // not even ::/0.
  if (address.is_v4() != network.is_v4()) return false;
  if (address.is_v4()) return SamePrefix(address.to_v4().to_bytes(), network.to_v4().to_bytes(), prefix_length);
  return SamePrefix(address.to_v6().to_bytes(), network.to_v6().to_bytes(), prefix_length);
}

}  // namespace

MatchTarget MatchTarget::Of(const TargetAddress& target) {
  MatchTarget match;
  if (!target.IsDomain()) {
    match.ip = Unmapped(target.Endpoint().address());
    match.port = target.Endpoint().port();
  } else {
    match.name = CanonicalHostName(target.Domain().host);
    match.port = target.Domain().port;
    std::string_view host = target.Domain().host;
    if (host.starts_with('[') && host.ends_with(']')) host = host.substr(1, host.size() - 2);
    if (const auto literal = ParseAddress(host)) {
      match.ip = Unmapped(*literal);
    } else if (const auto numeric = ParseNumericIpv4(host)) {
      match.ip = ip::address(*numeric);
    }
  }
  if (match.ip && match.ip->is_v6()) match.embedded_ipv4 = EmbeddedIpv4(match.ip->to_v6());
  return match;
}

boost::system::result<Destination, std::string> Destination::Parse(std::string_view text) {
  const auto refuse = [text](std::string_view reason) {
    return fmt::format("\"{}\" is not a destination: {}", OutsideText{text}, reason);
  };
  if (text == "*") return Destination(Anything{});

  const std::size_t slash = text.find('/');
  if (const auto address = ParseAddress(text.substr(0, slash))) {
    const unsigned max_length = address->is_v4() ? 32 : 128;
    unsigned prefix_length = max_length;
    if (slash != std::string_view::npos) {
      const std::string_view digits = text.substr(slash + 1);
      const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), prefix_length);
      if (digits.empty() || error != std::errc{} || end != digits.data() + digits.size() ||
          prefix_length > max_length) {
        return refuse(fmt::format("the prefix length of an {} network is 0 to {}", address->is_v4() ? "IPv4" : "IPv6",
                                  max_length));
      }
    }
    // A mapped-IPv4 network covering only mapped addresses is that IPv4 network.
    if (address->is_v6() && address->to_v6().is_v4_mapped() && prefix_length >= 96) {
      return Destination(Network{Unmapped(*address), prefix_length - 96});
    }
    return Destination(Network{*address, prefix_length});
  }

  const bool with_subdomains = text.starts_with("*.");
  const std::string_view name = with_subdomains ? text.substr(2) : text;
  const std::string_view without_final_dot = name.ends_with('.') ? name.substr(0, name.size() - 1) : name;
  if (!IsHostName(without_final_dot)) {
    return refuse("expected *, an IP address, an IP network such as 10.0.0.0/8, a host name or *.domain");
  }
  return Destination(Host{CanonicalHostName(name), with_subdomains});
}

bool Destination::Matches(const MatchTarget& target) const {
  if (std::holds_alternative<Anything>(value_)) return true;
  if (const auto* network = std::get_if<Network>(&value_)) {
    const auto in_network = [network](const ip::address& address) {
      return InNetwork(address, network->address, network->prefix_length);
    };
    return (target.ip && in_network(*target.ip)) ||
           (target.embedded_ipv4 && in_network(ip::address(*target.embedded_ipv4)));
  }
  const auto& host = std::get<Host>(value_);
  if (target.name.empty()) return false;
  const std::string& name = target.name;
  if (name == host.name) return true;
  return host.with_subdomains && name.size() > host.name.size() && name.ends_with(host.name) &&
         name[name.size() - host.name.size() - 1] == '.';
}

}  // namespace quorvan::acl
