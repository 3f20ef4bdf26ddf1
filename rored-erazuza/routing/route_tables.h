// The prefixes configureRouting adds and resetRouting deletes, in command order.
#pragma once

#include <array>
#include <string_view>

namespace trelvis {

inline constexpr std::array<std::u16string_view, 2> splitDefaultRoutes{u"0.0.0.0/1",
                                                                       u"128.0.0.0/1"};

inline constexpr std::array<std::u16string_view, 3> ipv6CapturedRoutes{u"fc00::/7", u"2000::/4",
                                                                       u"3000::/4"};

// Special-purpose IPv4 networks kept on the previous gateway.
inline constexpr std::array<std::u16string_view, 16> reservedNetworks{
    u"0.0.0.0/8",       u"10.0.0.0/8",      u"100.64.0.0/10",  u"169.254.0.0/16",
    u"172.16.0.0/12",   u"192.0.0.0/24",    u"192.0.2.0/24",   u"192.31.196.0/24",
    u"192.52.193.0/24", u"192.88.99.0/24",  u"192.168.0.0/16", u"192.175.48.0/24",
    u"198.18.0.0/15",   u"198.51.100.0/24", u"203.0.113.0/24", u"240.0.0.0/4"};

}  // namespace trelvis
