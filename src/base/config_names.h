// The names of the enumerations in the configuration's JSON form, shared by
// the dump and the parser so that what one writes the other reads; the texts
// are the public header's.
#pragma once

#include <array>
#include <string_view>

#include "quorvan.h"

namespace quorvan {

// Indexed by the enumerations' values.
inline constexpr std::array<std::string_view, 3> kSourceTypeNames = {
    QUORVAN_SOURCE_TYPE_HTTP, QUORVAN_SOURCE_TYPE_SOCKS5, QUORVAN_SOURCE_TYPE_MIXED};
inline constexpr std::array<std::string_view, 6> kVerbosityNames = {QUORVAN_VERBOSITY_OFF,   QUORVAN_VERBOSITY_ERROR,
                                                                    QUORVAN_VERBOSITY_WARN,  QUORVAN_VERBOSITY_INFO,
                                                                    QUORVAN_VERBOSITY_DEBUG, QUORVAN_VERBOSITY_TRACE};

// What the dump prints in place of a password that is set.
inline constexpr std::string_view kMaskedSecret = "<masked>";

}  // namespace quorvan
