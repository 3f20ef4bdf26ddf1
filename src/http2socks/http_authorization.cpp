#include "http2socks/http_authorization.h"

namespace quorvan {

bool CheckProxyAuthorization(std::optional<std::string_view> header_value) {
  if (!header_value) return true;
  constexpr std::string_view kBasicPrefix = "Basic ";
  std::string_view value = *header_value == "Basic" ? kBasicPrefix : *header_value;
  if (!value.starts_with(kBasicPrefix)) return false;
  // The expected credential is empty, and the empty text is the only Base64
  // text that decodes to it: anything else is malformed or non-empty.
  return value.substr(kBasicPrefix.size()).empty();
}

}  // namespace quorvan
