#include <netdb.h>

#include "common/text.h"
#include "routing/host_resolver.h"

namespace trelvis {

// The C library needs no start.
void StartSocketLibrary() {}

std::u16string ResolverErrorText(int error) {
  return Utf8ToUtf16(gai_strerror(error)).value_or(u"");
}

}  // namespace trelvis
