#include "http2socks/http_authorization.h"

#include <boost/beast/core/detail/base64.hpp>

#include "base/ascii_case.h"
#include "base/constant_time.h"

namespace quorvan {
namespace {

constexpr std::string_view kBasicScheme = "Basic";

// RFC 7617: the user-id and the password joined by a colon, in Base64 with
// padding. Clients send this form; no other spelling of the same bytes is
// taken, so the client's text never needs decoding.
std::string EncodedCredential(const LocalCredentials& credentials) {
  namespace base64 = boost::beast::detail::base64;
  const std::string joined = credentials.username + ":" + credentials.password;
  std::string encoded(base64::encoded_size(joined.size()), '\0');
  encoded.resize(base64::encode(encoded.data(), joined.data(), joined.size()));
  return encoded;
}

}  // namespace

ProxyAuthorization::ProxyAuthorization(const std::optional<LocalCredentials>& credentials) {
  if (credentials) expected_credential_ = EncodedCredential(*credentials);
}

bool ProxyAuthorization::Passes(std::optional<std::string_view> header_value) const {
  if (!header_value) return !Required();
  const std::string_view value = *header_value;
  const std::string_view scheme = value.substr(0, kBasicScheme.size());
  const std::string_view rest = value.substr(scheme.size());
  // RFC 9110 section 11.1: the scheme in any case, then one or more spaces.
  if (!EqualsIgnoringAsciiCase(scheme, kBasicScheme) || (!rest.empty() && !rest.starts_with(' '))) return false;
  const std::size_t start = rest.find_first_not_of(' ');
  const std::string_view credential = start == std::string_view::npos ? std::string_view{} : rest.substr(start);
  // The expected credential is empty, and the empty text is the only Base64
  // text that decodes to it: anything else is malformed or non-empty.
  if (!Required()) return credential.empty();
  return ConstantTimeEquals(credential, *expected_credential_);
}

}  // namespace quorvan
