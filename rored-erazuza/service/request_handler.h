// The callback through which the pipe server hands requests to the protocol.
#pragma once

#include <cstddef>
#include <cstdint>

namespace trelvis {

// Names one pipe connection for the life of the process; never reused.
using ConnectionId = std::uint64_t;
inline constexpr ConnectionId kNoConnection = 0;

// Both the request and the reply are single pipe messages of at most this size.
inline constexpr std::size_t kPipeMessageCapacity = 512;

// request: zero-terminated text; length: bytes read; reply: kPipeMessageCapacity
// zero bytes; replyLength: kPipeMessageCapacity on entry, bytes to send on return.
// Non-zero: send the reply and keep the connection; zero: end it unanswered.
// When a connection ends by a failed read the handler is called once more with
// null pointers and length 0 (the disconnect call); its result is then ignored.
// connection names the connection of every call, the disconnect call included.
using RequestHandler = std::int32_t (*)(const char* request, std::uint32_t length, char* reply,
                                        std::uint64_t* replyLength, void* context,
                                        ConnectionId connection);

// Whether a connection that has sent no request within the idle bound may
// stay open all the same.
using IdleConnectionCheck = bool (*)(void* context, ConnectionId connection);

}  // namespace trelvis
