// The tunnel behind an accepted CONNECT: raw bytes both ways between the
// client and the destination, over an upstream connection already open.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include <boost/asio/awaitable.hpp>
#include <boost/asio/ip/tcp.hpp>

#include "upstream/upstream_connector.h"

namespace quorvan {

// Runs once the 200 has been written. client_prefix holds the client's bytes
// read beyond the CONNECT head; they reach the destination first. The outcome
// is one record: Debug with the byte counts, or Error "server io error: "
// naming the cause and `destination`. Never throws. The two directions run
// side by side, so the executor must be single-threaded, as every context of
// the ConnectionPool is.
boost::asio::awaitable<void> ConnectTunnel(boost::asio::ip::tcp::socket client, std::vector<std::uint8_t> client_prefix,
                                           UpstreamTunnel upstream, std::string destination);

// The Error record of a tunnel that failed, before or after the 200:
// "server io error: {cause} (CONNECT {context})".
void RecordTunnelFailure(std::string_view cause, std::string_view context);

}  // namespace quorvan
