#pragma once

#include <functional>

#include "netinfo/adapter_list.h"

namespace trelvis {

// Visits every adapter of every family, with gateways, in list order until
// visit returns false. A failed listing is reported on standard output and
// visits nothing.
void EnumerateAdapters(AdapterList& adapters, const std::function<bool(const Adapter&)>& visit);

}  // namespace trelvis
