// The argument forms of the route commands, with the program that takes them.
#pragma once

#include <string_view>

namespace trelvis {

struct CommandForm {
  std::u16string_view program;
  std::u16string_view format;
};

// Half-default routes into the TAP adapter: prefix, TAP gateway, TAP name.
inline constexpr CommandForm kAddSplitRoute{
    u"netsh", u"interface ipv4 add route %s nexthop=%s interface=%s metric=0 store=active"};
inline constexpr CommandForm kSetSplitRoute{
    u"netsh", u"interface ipv4 set route %s nexthop=%s interface=%s metric=0 store=active"};

// IPv6 routes: prefix, interface index.
inline constexpr CommandForm kAddIpv6Route{
    u"netsh", u"interface ipv6 add route %s interface=%d metric=0 store=active"};
inline constexpr CommandForm kSetIpv6Route{
    u"netsh", u"interface ipv6 set route %s interface=%d metric=0 store=active"};

// Routes on the previous gateway: address or network, gateway, interface index.
inline constexpr CommandForm kChangeRoute{u"route", u"change %s %s if %d"};
inline constexpr CommandForm kAddProxyHostRoute{
    u"netsh", u"interface ipv4 add route %s/32 nexthop=%s interface=\"%d\" metric=0 store=active"};
inline constexpr CommandForm kAddNetworkRoute{
    u"netsh", u"interface ipv4 add route %s nexthop=%s interface=\"%d\" metric=0 store=active"};

// Deletions: prefix and TAP name; prefix and interface index; address or network.
inline constexpr CommandForm kDeleteSplitRoute{u"netsh",
                                               u"interface ipv4 delete route %s interface=%s"};
inline constexpr CommandForm kDeleteIpv6Route{u"netsh",
                                              u"interface ipv6 delete route %s interface=%d"};
inline constexpr CommandForm kDeleteRoute{u"route", u"delete %s"};

}  // namespace trelvis
