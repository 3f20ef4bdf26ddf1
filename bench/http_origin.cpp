/*
 * Serves one socket from a coroutine: each turn of the loop reads up to the blank line that ends a
 * request head, drops that head from the buffer and writes the same fixed bytes, until a read or a
 * write fails.
 */
#include "http_origin.h"

#include <string>
#include <string_view>

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/read_until.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/asio/write.hpp>

namespace zeq::bench {
namespace {

namespace asio = boost::asio;
using tcp = asio::ip::tcp;

constexpr auto kAsTuple = asio::as_tuple(asio::use_awaitable);
constexpr std::string_view kResponse =
    "HTTP/1.1 200 OK\r\n"
    "Content-Type: text/plain\r\n"
    "Content-Length: 13\r\n"
    "\r\n"
    "hello, bench\n";
// A head that has not ended within 16 KiB fails the read, which ends the connection.
constexpr std::size_t kMaxRequestHead = 16 * 1024;

}  // namespace

asio::awaitable<void> ServeHttpOrigin(tcp::socket socket) {
  std::string buffer;
  for (;;) {
    auto [read_error, head_size] =
        co_await asio::async_read_until(socket, asio::dynamic_buffer(buffer, kMaxRequestHead), "\r\n\r\n", kAsTuple);
    if (read_error) break;
    // Removes just the answered head: bytes of a following request that arrived with it stay for
    // the next read.
    buffer.erase(0, head_size);
    auto [write_error, n] = co_await asio::async_write(socket, asio::buffer(kResponse), kAsTuple);
    if (write_error) co_return;
  }
  boost::system::error_code ignored;
  socket.shutdown(tcp::socket::shutdown_send, ignored);
}

}  // namespace zeq::bench
