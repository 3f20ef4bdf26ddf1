#include "relay/watched_write.h"

#include <utility>

#include "listen/socket_io_now.h"

namespace quorvan {

// Winsock reports a reset only to a receive, and the source holds unread
// bytes, so a receive would complete at once; an error wait would start
// Asio's select thread on every worker for a condition select cannot see. The
// reset shows when the write ends.
boost::asio::awaitable<WatchedWriteEnd> WaitToWriteUnlessSourceFails(boost::asio::ip::tcp::socket& sink,
                                                                     boost::asio::ip::tcp::socket& /*source*/,
                                                                     std::vector<boost::asio::const_buffer> rest) {
  co_return WatchedWriteEnd{co_await WriteAllNow(sink, std::move(rest))};
}

}  // namespace quorvan
