#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "routing/routing_platform.h"

namespace trelvis {

// The default route (destination 0.0.0.0, whatever the mask) outside the TAP
// adapter with the lowest metric; on equal metrics the earlier row.
std::optional<ForwardRow> PreviousDefaultRoute(const std::vector<ForwardRow>& rows,
                                               std::uint32_t tapIfIndex);

// The same among the routes to 0.0.0.0/0 only: once routing is configured,
// the reserved network 0.0.0.0/8 and the half-default 0.0.0.0/1 share the
// destination and must not pass for the machine's default route.
std::optional<ForwardRow> BestDefaultRoute(const std::vector<ForwardRow>& rows,
                                           std::uint32_t tapIfIndex);

}  // namespace trelvis
