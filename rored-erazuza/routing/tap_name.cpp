#include "routing/tap_name.h"

#include <algorithm>
#include <iterator>

#include "routing/routing_state.h"

namespace trelvis {

bool IsUsableTapName(std::u16string_view name) {
  constexpr std::size_t kMaxTapNameUnits = std::size(RoutingState{}.tapName) - 1;
  return name.size() <= kMaxTapNameUnits && std::none_of(name.begin(), name.end(), [](char16_t c) {
           return c < u' ' || c == u' ' || c == u'"' || c == 0x7F;
         });
}

}  // namespace trelvis
