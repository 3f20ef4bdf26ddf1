// IPv4 addresses as dotted-decimal text.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "netinfo/adapter_list.h"

namespace trelvis {

std::u16string DottedText(const Ipv4Bytes& address);

// Four decimal numbers 0-255 separated by dots, without leading zeros (the
// form inet_pton accepts).
std::optional<Ipv4Bytes> ParseDottedIpv4(std::u16string_view text);

}  // namespace trelvis
