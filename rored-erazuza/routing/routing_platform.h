// What routing needs from the system, as a port: the system's own on each
// target, fakes in tests.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

#include "common/text_format.h"
#include "netinfo/adapter_list.h"

namespace trelvis {

inline constexpr std::uint32_t kNoInterface = 0xFFFFFFFF;

enum class AddressFamily { kIpv4, kIpv6, kOther };

struct ResolvedAddress {
  AddressFamily family = AddressFamily::kOther;
  std::int32_t flags = 0;
  std::u16string text;  // dotted text for IPv4
};

struct Resolution {
  std::int32_t error = 0;
  std::u16string errorText;
  std::vector<ResolvedAddress> addresses;  // in the resolver's order
};

struct ForwardRow {
  Ipv4Bytes destination{};
  Ipv4Bytes nextHop{};
  std::uint32_t ifIndex = 0;
  std::uint32_t metric = 0;
  Ipv4Bytes mask{};
};

class RoutingPlatform : public AdapterList {
 public:
  virtual std::int32_t RunCommand(std::u16string_view program, std::u16string_view arguments) = 0;
  // The IPv4 forward table in the system's sorted order. Returns 0 or the error.
  virtual std::uint32_t ReadForwardTable(std::vector<ForwardRow>& rows) = 0;
  // Interface of the best route to ::1, or kNoInterface.
  virtual std::uint32_t Ipv6LoopbackInterfaceIndex() = 0;
  // Any family, for a stream socket over TCP.
  virtual Resolution Resolve(const std::string& host) = 0;
  // The record has been zeroed: no route the service added stands any more.
  virtual void RoutingCleared() {}
};

RoutingPlatform& SystemRoutingPlatform();

std::int32_t RunCommandFormatted(RoutingPlatform& platform, std::u16string_view program,
                                 std::u16string_view format, std::initializer_list<FormatArg> args);

}  // namespace trelvis
