// The address form the library takes for listen_addr and server_addr, checked
// before anything starts so that a typo is a usage error.
#pragma once

#include <string>
#include <string_view>

namespace quorvan::cli {

inline constexpr std::string_view kSocketAddressForm =
    R"(an IP socket address such as "127.0.0.1:8080" or "[::1]:8080")";

// "1.2.3.4:80" or "[::1]:80": an IP address (IPv6 in brackets) and a port
// from 0 to 65535. Host names are not taken, since the library resolves none.
bool IsIpSocketAddress(std::string_view text);

// The problem with `text` as the address `what`, or the empty text.
std::string SocketAddressProblem(std::string_view what, std::string_view text);

}  // namespace quorvan::cli
