#include "http2socks/http_request_target.h"

#include <charconv>

// Boost.URL compiled into this translation unit, so no compiled Boost library is linked.
#include <boost/url/src.hpp>

#include "http2socks/http_front_error.h"

namespace quorvan {
namespace {

namespace urls = boost::urls;

constexpr std::uint16_t kDefaultHttpsPort = 443;

// Works for both url_view and authority_view, which share these accessors.
template <typename View>
boost::system::result<RequestTarget> TargetFromAuthority(const View& view, TargetForm form) {
  RequestTarget target;
  target.form = form;
  target.has_userinfo = view.has_userinfo();
  if (view.host_type() == urls::host_type::ipv6) {
    auto bytes = view.host_ipv6_address().to_bytes();
    target.ipv6_host = boost::asio::ip::address_v6(bytes);
    target.host = view.encoded_host_address();
  } else {
    target.host = view.encoded_host();
  }
  if (view.has_port() && !view.port().empty()) {
    std::string_view digits = view.port();
    std::uint16_t port = 0;
    auto [end, status] = std::from_chars(digits.data(), digits.data() + digits.size(), port);
    if (status != std::errc{} || end != digits.data() + digits.size()) return HttpFrontError::InvalidTarget;
    target.port = port;
  }
  return target;
}

std::optional<std::uint16_t> DefaultPortOf(urls::scheme scheme) {
  if (scheme == urls::scheme::http) return kDefaultHttpPort;
  if (scheme == urls::scheme::https) return kDefaultHttpsPort;
  return std::nullopt;
}

boost::system::result<RequestTarget> AbsoluteTarget(std::string_view text) {
  auto uri = urls::parse_uri(text);
  if (!uri) return HttpFrontError::InvalidTarget;
  // With an authority the path is empty or starts with "/" (RFC 3986 §3.3);
  // Boost.URL reads "http://a@b@c/x" as host b and path "@c/x".
  const std::string_view path = uri->encoded_path();
  if (uri->has_authority() && !path.empty() && path.front() != '/') return HttpFrontError::InvalidTarget;
  auto target = TargetFromAuthority(*uri, TargetForm::Absolute);
  if (!target) return target;
  // A fragment is no part of a request target, so none goes on.
  target->path_and_query = path;
  if (uri->has_query()) target->path_and_query += "?" + std::string(uri->encoded_query());
  target->host_field = uri->encoded_host();
  if (target->port && target->port != DefaultPortOf(uri->scheme_id())) {
    target->host_field += ":" + std::to_string(*target->port);
  }
  return target;
}

}  // namespace

TargetAddress RequestTarget::Destination() const {
  std::uint16_t destination_port = port.value_or(kDefaultHttpPort);
  if (ipv6_host) return TargetAddress(boost::asio::ip::tcp::endpoint(*ipv6_host, destination_port));
  return TargetAddress(DomainAddress{host, destination_port});
}

std::string RequestTarget::OriginForm(bool is_options) const {
  if (path_and_query.empty()) return is_options ? "*" : "/";
  // The path of a URI with an authority is empty or starts with "/".
  if (path_and_query.front() == '?') return "/" + path_and_query;
  return path_and_query;
}

boost::system::result<RequestTarget> ParseRequestTarget(std::string_view target) {
  if (target == "*") {
    RequestTarget asterisk;
    asterisk.form = TargetForm::Asterisk;
    return asterisk;
  }
  if (target.starts_with('/')) {
    if (!urls::parse_origin_form(target)) return HttpFrontError::InvalidTarget;
    return RequestTarget{};
  }
  if (target.find("://") != std::string_view::npos) return AbsoluteTarget(target);
  auto authority = urls::parse_authority(target);
  if (!authority) return HttpFrontError::InvalidTarget;
  return TargetFromAuthority(*authority, TargetForm::Authority);
}

}  // namespace quorvan
