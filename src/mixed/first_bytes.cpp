#include "mixed/first_bytes.h"

#include <optional>

#include <boost/asio/buffer.hpp>
#include <boost/asio/deferred.hpp>
#include <boost/asio/experimental/parallel_group.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/use_awaitable.hpp>

#include "base/single_error_category.h"
#include "listen/socket_io_now.h"
#include "listen/would_block.h"

namespace quorvan {

namespace asio = boost::asio;
using asio::ip::tcp;
using boost::system::error_code;

error_code FirstBytesTimedOutError() {
  static const SingleErrorCategory category{
      "quorvan.first_bytes_timeout", "timed out waiting for the client's first byte", boost::system::errc::timed_out};
  return category.Error();
}

asio::awaitable<boost::system::result<std::vector<std::uint8_t>>> ReadFirstBytes(
    tcp::socket& client, std::size_t limit, std::chrono::steady_clock::duration deadline) {
  if (error_code error = MakeNonBlocking(client)) co_return error;
  std::vector<std::uint8_t> bytes(limit);
  // Made only when the client has not sent yet; it then bounds every wait.
  std::optional<asio::steady_timer> timer;
  for (;;) {
    error_code error;
    const std::size_t count = client.read_some(asio::buffer(bytes), error);
    if (!error) {
      bytes.resize(count);
      co_return bytes;
    }
    if (!WouldBlock(error)) co_return error;
    if (!timer) timer.emplace(client.get_executor(), deadline);
    // The readiness wait and the timer are two operations of one group, so
    // the wait holds no coroutine of its own.
    auto [order, wait_error, timer_error] =
        co_await asio::experimental::make_parallel_group(client.async_wait(tcp::socket::wait_read, asio::deferred),
                                                         timer->async_wait(asio::deferred))
            .async_wait(asio::experimental::wait_for_one(), asio::use_awaitable);
    if (order[0] == 1) co_return FirstBytesTimedOutError();
    if (wait_error) co_return wait_error;
  }
}

}  // namespace quorvan
