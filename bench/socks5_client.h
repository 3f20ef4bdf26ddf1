// The client side of a SOCKS5 request (RFC 1928) over a blocking socket,
// built on quorvan's message codec.
#pragma once

#include "base/target_address.h"
#include "client_socket.h"
#include "socks5/client_messages.h"
#include "socks5/protocol.h"

namespace zeq::bench {

// Offers only NO AUTHENTICATION REQUIRED, waits for the selection, sends one
// request and returns the reply, whatever its code. Throws when the server
// refuses the method, closes early or answers malformed bytes.
quorvan::socks5::Reply Socks5Request(ClientSocket& socket, quorvan::socks5::Command command,
                                     const quorvan::TargetAddress& destination);

}  // namespace zeq::bench
