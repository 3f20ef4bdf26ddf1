// Comparing secrets without telling their content or length through timing.
#pragma once

#include <string_view>

namespace quorvan {

// Whether `given` equals `expected`. The time it takes depends only on the
// length of `given`, which its sender knows anyway: every byte of it is
// compared, against `expected` cycled, and a length mismatch only adds to the
// difference.
bool ConstantTimeEquals(std::string_view given, std::string_view expected);

}  // namespace quorvan
