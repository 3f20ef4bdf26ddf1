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

  // Without credentials configured: passes when there is no header, and
  // otherwise only for an empty Basic credential, "Basic " exactly (case and
  // one space), or a bare "Basic", since parsers strip the trailing space of
  // a header value.
  // With credentials: the header must be there and be "Basic " followed by
  // the canonical Base64 form of "username:password", compared in constant
  // time.
  bool Passes(std::optional<std::string_view> header_value) const;

  bool Required() const { return expected_credential_.has_value(); }

 private:
  std::optional<std::string> expected_credential_;
};

}  // namespace quorvan
