// The tunnel behind an accepted CONNECT: raw bytes both ways between the
// client and the destination, through the upstream server.
#pragma once

#include <cstdint>
#include <vector>

#include <boost/asio/awaitable.hpp>
#include <boost/asio/ip/tcp.hpp>

#include "base/target_address.h"

namespace quorvan {

// Runs once the 200 has been written. client_prefix holds the client's bytes
// read beyond the CONNECT head; they reach the destination first. The outcome
// is one record: Debug with the byte counts, or Error "server io error: ".
// Never throws. The two directions run side by side, so the executor must be
// single-threaded, as every context of the ConnectionPool is.
boost::asio::awaitable<void> ConnectTunnel(boost::asio::ip::tcp::socket client, std::vector<std::uint8_t> client_prefix,
                                           TargetAddress destination, boost::asio::ip::tcp::endpoint server);

}  // namespace quorvan
