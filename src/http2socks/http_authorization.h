// The proxy's credential check on the Authorization / Proxy-Authorization header.
#pragma once

#include <optional>
#include <string_view>

#include <boost/beast/http/field.hpp>
#include <boost/beast/http/fields.hpp>

namespace quorvan {

struct CredentialHeader {
  boost::beast::http::field name;
  std::string_view value;
};

// The first Authorization header; when there is none, the first
// Proxy-Authorization header.
std::optional<CredentialHeader> FindCredentialHeader(const boost::beast::http::fields& headers);

// Passes when there is no header. Otherwise the value must be the Basic scheme
// ("Basic " exactly, case and one space) followed by the Base64 form of the
// configured credentials; the configuration never carries any, so only an
// empty credential passes. A bare "Basic" counts as "Basic " with nothing
// after it, since parsers strip the trailing space of a header value.
bool CheckProxyAuthorization(std::optional<std::string_view> header_value);

}  // namespace quorvan
