#include "base/constant_time.h"

#include <cstddef>

namespace quorvan {

bool ConstantTimeEquals(std::string_view given, std::string_view expected) {
  // Accumulated without an early exit; volatile keeps the compiler from
  // turning the loop back into one that stops at the first difference.
  volatile unsigned char difference = given.size() == expected.size() ? 0 : 1;
  for (std::size_t i = 0; i < given.size(); ++i) {
    const unsigned char wanted = expected.empty() ? 0 : static_cast<unsigned char>(expected[i % expected.size()]);
    difference = difference | static_cast<unsigned char>(static_cast<unsigned char>(given[i]) ^ wanted);
  }
  return difference == 0;
}

}  // namespace quorvan
