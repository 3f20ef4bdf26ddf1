// What name resolution needs from each target beyond getaddrinfo itself.
#pragma once

#include <string>

namespace trelvis {

// Once per process, before the first resolution; later calls do nothing.
void StartSocketLibrary();

// The text for a code that getaddrinfo returned.
std::u16string ResolverErrorText(int error);

}  // namespace trelvis
