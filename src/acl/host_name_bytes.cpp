#include "acl/host_name_bytes.h"

#include <algorithm>

namespace quorvan::acl {

bool HoldsNonHostNameByte(std::string_view name) {
  return std::any_of(name.begin(), name.end(), [](char c) {
    const auto byte = static_cast<unsigned char>(c);
    return byte <= 0x20 || byte == 0x7F;
  });
}

bool IsUnusableName(const TargetAddress& target) {
  return target.IsDomain() && HoldsNonHostNameByte(target.Domain().host);
}

}  // namespace quorvan::acl
