#include <winsock2.h>

#include <mutex>

#include "common/system_error_text.h"
#include "routing/host_resolver.h"

namespace trelvis {

// The socket library is left running for the rest of the process.
void StartSocketLibrary() {
  static std::once_flag started;
  std::call_once(started, [] {
    WSADATA data{};
    WSAStartup(MAKEWORD(2, 2), &data);
  });
}

// getaddrinfo returns a socket error code, which the system table words.
std::u16string ResolverErrorText(int error) { return SystemErrorText(error); }

}  // namespace trelvis
