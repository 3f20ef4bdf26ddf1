// IPv4 addresses written the way resolvers still read them: "167772161",
// "10.1", "0x0a.0.0.1" and "012.0.0.1" all reach 10.0.0.1 when an upstream
// server resolves them, so the rules must see them as that address.
#pragma once

#include <optional>
#include <string_view>

#include <boost/asio/ip/address_v4.hpp>

namespace quorvan::acl {

// One to four parts separated by dots, each decimal, octal with a leading
// "0" or hexadecimal with "0x"; the last part fills the bytes the others
// leave. Nothing when the text is not such a number or overflows its bytes.
std::optional<boost::asio::ip::address_v4> ParseNumericIpv4(std::string_view text);

}  // namespace quorvan::acl
