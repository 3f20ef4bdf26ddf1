// The connect to the upstream server, within its deadline, on a socket that
// is open and non-blocking.
#pragma once

#include <chrono>

#include <boost/asio/awaitable.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/system/error_code.hpp>

namespace quorvan {

// Fails with TimedOutError() when the deadline comes first.
boost::asio::awaitable<boost::system::error_code> ConnectWithin(std::chrono::steady_clock::duration timeout,
                                                                const boost::asio::ip::tcp::endpoint& server,
                                                                boost::asio::ip::tcp::socket& socket);

}  // namespace quorvan
