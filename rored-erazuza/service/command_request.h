// One parsed pipe request.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>

namespace trelvis {

// Each text field holds at most 127 bytes and its terminator.
inline constexpr std::size_t kRequestTextCapacity = 128;

struct CommandRequest {
  char action[kRequestTextCapacity];
  char proxyIp[kRequestTextCapacity];
  char tapDeviceName[kRequestTextCapacity];
  char tapDeviceGatewayIp[kRequestTextCapacity];
  std::int32_t isAutoConnect;
};

// A field's text, never read past the field.
inline std::string_view RequestText(const char (&field)[kRequestTextCapacity]) {
  return {field, strnlen(field, kRequestTextCapacity)};
}

}  // namespace trelvis
