// The checks of a parsed configuration against the SOCKS5 protocol's limits,
// made before a run starts. They live above the codec that states the
// limits, which the configuration's own vocabulary does not see.
#pragma once

#include <optional>
#include <string>

#include "base/config.h"

namespace quorvan {

// The first member over its limit, with a text that names it:
// - s5_username and s5_password reach the upstream behind one length byte;
// - on the SOCKS5 front, username and password must fit the one length byte
//   a client has for each, or no client could ever present them.
std::optional<std::string> ConfigLimitFault(const Config& config);

}  // namespace quorvan
