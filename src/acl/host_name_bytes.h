// Bytes that no host name holds. Resolvers stop reading a name at a NUL byte
// and no resolver takes control bytes or spaces, so a name holding one would
// reach another host than the one the rules compared: such a target is
// refused before any rule is matched.
#pragma once

#include <string_view>

#include "base/target_address.h"

namespace quorvan::acl {

// NUL and the other control bytes, space and DEL.
bool HoldsNonHostNameByte(std::string_view name);

// A domain target whose name holds such a byte; an IP target never does.
bool IsUnusableName(const TargetAddress& target);

// The end of the record of a refused target.
inline constexpr std::string_view kUnusableNameReason = "the name holds a byte no host name can hold";

}  // namespace quorvan::acl
