/*
 * Turns the text of a request target into a host, an optional port and, where credentials were
 * embedded, a cleaned URI. ParseRequestTarget picks the grammar by the shape of the text, and
 * TargetFromAuthority extracts host and port for the two forms that name them. Destination later
 * turns those into the address to connect to.
 */
#include "http2socks/http_request_target.h"

#include <charconv>

// Boost.URL compiled into this translation unit, so no compiled Boost library is linked.
#include <boost/url/src.hpp>

#include "http2socks/http_front_error.h"

namespace quorvan {
namespace {

namespace urls = boost::urls;

// Works for both url_view and authority_view, which share these accessors.
template <typename View>
boost::system::result<RequestTarget> TargetFromAuthority(const View& view) {
  RequestTarget target;
  if (view.host_type() == urls::host_type::ipv6) {
    auto bytes = view.host_ipv6_address().to_bytes();
    target.ipv6_host = boost::asio::ip::address_v6(bytes);
    target.host = view.encoded_host_address();
  } else {
    target.host = view.encoded_host();
  }
  // "h:" has a port separator but no digits; the port stays unset and Destination uses 80.
  if (view.has_port() && !view.port().empty()) {
    std::string_view digits = view.port();
    std::uint16_t port = 0;
    auto [end, status] = std::from_chars(digits.data(), digits.data() + digits.size(), port);
    // 65535 fits, while 70000 overflows 16 bits and is refused rather than wrapped.
    if (status != std::errc{} || end != digits.data() + digits.size()) return HttpFrontError::InvalidTarget;
    target.port = port;
  }
  return target;
}

}  // namespace

TargetAddress RequestTarget::Destination() const {
  std::uint16_t destination_port = port.value_or(kDefaultHttpPort);
  if (ipv6_host) return TargetAddress(boost::asio::ip::tcp::endpoint(*ipv6_host, destination_port));
  return TargetAddress(DomainAddress{host, destination_port});
}

boost::system::result<RequestTarget> ParseRequestTarget(std::string_view target) {
  // Tested first because "*" is also a valid host name to the authority grammar.
  if (target == "*") return RequestTarget{};
  if (target.starts_with('/')) {
    if (!urls::parse_origin_form(target)) return HttpFrontError::InvalidTarget;
    return RequestTarget{};
  }
  // Only "://" selects the URI grammar, since "h:1" would also parse as scheme "h" with path "1".
  if (target.find("://") != std::string_view::npos) {
    auto uri = urls::parse_uri(target);
    if (!uri) return HttpFrontError::InvalidTarget;
    auto routed = TargetFromAuthority(*uri);
    if (routed && uri->has_userinfo()) {
      urls::url rewritten(*uri);
      rewritten.remove_userinfo();
      routed->without_userinfo = std::string(rewritten.buffer());
    }
    return routed;
  }
  auto authority = urls::parse_authority(target);
  if (!authority) return HttpFrontError::InvalidTarget;
  return TargetFromAuthority(*authority);
}

}  // namespace quorvan
