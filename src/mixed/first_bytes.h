// The first bytes a client sends, read as soon as they arrive.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <vector>

#include <boost/asio/awaitable.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/system/error_code.hpp>
#include <boost/system/result.hpp>

namespace quorvan {

// The error when `deadline` passes before the client sends a byte; it
// compares equal to errc::timed_out.
boost::system::error_code FirstBytesTimedOutError();

// Sets the socket non-blocking and returns what the client has sent, at least
// one byte and at most `limit`, once it has sent anything: when the bytes are
// there already, with one system call and no timer. Errors: eof when the
// client closes first, FirstBytesTimedOutError() after `deadline`, or the
// socket's own.
boost::asio::awaitable<boost::system::result<std::vector<std::uint8_t>>> ReadFirstBytes(
    boost::asio::ip::tcp::socket& client, std::size_t limit, std::chrono::steady_clock::duration deadline);

}  // namespace quorvan
