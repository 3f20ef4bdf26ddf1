#include "relay/watched_write.h"

#include "listen/socket_io_now.h"

namespace quorvan {

// Winsock reports a reset only to a receive, and the source holds unread
// bytes, so a receive would complete at once; an error wait would start
// Asio's select thread on every worker for a condition select cannot see. The
// reset shows when the write ends.
boost::asio::awaitable<boost::system::error_code> WriteUnlessSourceFails(boost::asio::ip::tcp::socket& sink,
                                                                         boost::asio::ip::tcp::socket& /*source*/,
                                                                         std::span<const std::uint8_t> bytes) {
  return WriteAllNow(sink, bytes);
}

}  // namespace quorvan
