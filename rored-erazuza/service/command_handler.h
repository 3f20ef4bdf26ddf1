// The request handler of the command pipe.
#pragma once

#include <cstdint>

#include "service/request_handler.h"

namespace trelvis {

// A RequestHandler; context is a CommandChannel.
std::int32_t HandleRequest(const char* request, std::uint32_t length, char* reply,
                           std::uint64_t* replyLength, void* context, ConnectionId connection);

// An IdleConnectionCheck; context is a CommandChannel. The connection whose
// configuration stands may stay idle for as long as it stands.
bool ConnectionOwnsRouting(void* context, ConnectionId connection);

}  // namespace trelvis
