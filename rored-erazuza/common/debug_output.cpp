#include "common/debug_output.h"

#include <algorithm>
#include <array>

namespace trelvis {
namespace {

// snprintf("%s\n") semantics: at most capacity-1 characters, the line end
// included, then the terminator.
template <typename Char>
std::array<Char, kDebugLineCapacity> FormatLine(std::basic_string_view<Char> text) {
  std::array<Char, kDebugLineCapacity> line{};
  const std::size_t room = kDebugLineCapacity - 1;
  const std::size_t n = std::min(text.size(), room);
  std::copy_n(text.begin(), n, line.begin());
  if (n < room) line[n] = Char('\n');
  return line;
}

}  // namespace

void WriteDebugLine(std::string_view text) { EmitDebugOutput(FormatLine(text).data()); }

void WriteDebugLine(std::u16string_view text) { EmitDebugOutput(FormatLine(text).data()); }

}  // namespace trelvis
