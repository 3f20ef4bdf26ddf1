// One client connection of the direct server, from greeting to close.
#pragma once

#include <boost/asio/awaitable.hpp>
#include <boost/asio/ip/tcp.hpp>

#include "username_password_check.h"

namespace zeq {

// Never throws; the connection is closed when it returns. Runs on the
// client socket's executor, which must be single-threaded or a strand. With
// `credentials` the client must choose USERNAME/PASSWORD and send that pair,
// for every command; they must outlive the call.
boost::asio::awaitable<void> ServeDirectClient(boost::asio::ip::tcp::socket client,
                                               const DirectCredentials* credentials);

}  // namespace zeq
