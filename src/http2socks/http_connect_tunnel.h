// The tunnel behind an accepted CONNECT, or behind a relayed 101: raw bytes
// both ways between the client and the destination, over an upstream
// connection already open.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include <boost/asio/awaitable.hpp>
#include <boost/asio/ip/tcp.hpp>

#include "upstream/upstream_connector.h"

namespace quorvan {

// Runs once the 200 (or the 101) has been written. client_prefix holds the
// client's bytes read beyond the request; they reach the destination first.
// The outcome is one record: Debug with the byte counts, or Error "server io
// error: " naming the cause and `subject`, the tunnel's request ("CONNECT
// host:port"). Never throws. The two directions run
// side by side, so the executor must be single-threaded, as every context of
// the ConnectionPool is.
boost::asio::awaitable<void> ConnectTunnel(boost::asio::ip::tcp::socket client, std::vector<std::uint8_t> client_prefix,
                                           UpstreamTunnel upstream, std::string subject);

// The Error record of a tunnel that failed, before or after the 200:
// "server io error: {cause} ({subject})".
void RecordTunnelFailure(std::string_view cause, std::string_view subject);

}  // namespace quorvan
