// The proxy's credential check on the Proxy-Authorization header. The
// Authorization header belongs to the origin and is never looked at.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "base/local_credentials.h"

namespace quorvan {

// Made once per front, so that the expected header is encoded once.
class ProxyAuthorization {
 public:
  explicit ProxyAuthorization(const std::optional<LocalCredentials>& credentials);

  // The scheme is "Basic" in any case, followed by one or more spaces and
  // the credential; a bare scheme is an empty credential, since parsers
  // strip the trailing spaces of a header value.
  // Without credentials configured: passes when there is no header, and
  // otherwise only for an empty Basic credential.
  // With credentials: the header must be there and hold the canonical Base64
  // form of "username:password", compared in constant time.
  bool Passes(std::optional<std::string_view> header_value) const;

  bool Required() const { return expected_credential_.has_value(); }

 private:
  std::optional<std::string> expected_credential_;
};

}  // namespace quorvan
