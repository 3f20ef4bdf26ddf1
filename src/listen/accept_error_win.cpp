#include <winsock2.h>

#include "listen/accept_error.h"

namespace quorvan {

bool IsTransientAcceptError(const boost::system::error_code& error) {
  if (error.category() != boost::system::system_category()) return false;
  switch (error.value()) {
    case WSAEMFILE:
    case WSAENOBUFS:
    case WSA_NOT_ENOUGH_MEMORY:
    case WSAECONNABORTED:
    case WSAECONNRESET:
    case WSAEINTR:
    case WSAENETDOWN:
    case WSAETIMEDOUT: return true;
    default: return false;
  }
}

}  // namespace quorvan
