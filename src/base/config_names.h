// The names of the enumerations in the configuration's JSON form, shared by
// the dump and the parser so that what one writes the other reads.
#pragma once

#include <array>
#include <string_view>

namespace quorvan {

// Indexed by the enumerations' values.
inline constexpr std::array<std::string_view, 2> kSourceTypeNames = {"Http", "Socks5"};
inline constexpr std::array<std::string_view, 6> kVerbosityNames = {"Off", "Error", "Warn", "Info", "Debug", "Trace"};

// What the dump prints in place of a password that is set.
inline constexpr std::string_view kMaskedSecret = "<masked>";

}  // namespace quorvan
