// The proxy's credential check on the Proxy-Authorization header. The
// Authorization header belongs to the origin and is never looked at.
#pragma once

#include <optional>
#include <string_view>

namespace quorvan {

// Passes when there is no header. Otherwise the value must be the Basic scheme
// ("Basic " exactly, case and one space) followed by the Base64 form of the
// configured credentials; the configuration never carries any, so only an
// empty credential passes. A bare "Basic" counts as "Basic " with nothing
// after it, since parsers strip the trailing space of a header value.
bool CheckProxyAuthorization(std::optional<std::string_view> header_value);

}  // namespace quorvan
