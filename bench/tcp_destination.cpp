/*
 * Serves one accepted connection whose first byte picks the behaviour. Echo sends back what it
 * reads, beginning with the mode byte itself; sink counts bytes until the client half-closes and
 * then reports the count; source writes until the client sends a byte or ends its stream. The
 * helpers borrow the socket by reference from ServeTcpDestination, whose coroutine frame owns it,
 * so the connection closes when that coroutine ends.
 */
#include "tcp_destination.h"

#include <array>
#include <cstdint>
#include <vector>

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/experimental/awaitable_operators.hpp>
#include <boost/asio/read.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/asio/write.hpp>

#include "destination_protocol.h"

namespace zeq::bench {
namespace {

namespace asio = boost::asio;
using namespace asio::experimental::awaitable_operators;
using tcp = asio::ip::tcp;

// Errors come back as values in a tuple, so a dropped connection ends a coroutine quietly instead
// of throwing.
constexpr auto kAsTuple = asio::as_tuple(asio::use_awaitable);
constexpr std::size_t kChunk = 64 * 1024;

void EndStream(tcp::socket& socket) {
  boost::system::error_code ignored;
  socket.shutdown(tcp::socket::shutdown_send, ignored);
}

// Waiting for the peer's end of stream before closing avoids a reset that
// could destroy bytes still on their way to it.
asio::awaitable<void> DrainUntilClosed(tcp::socket& socket) {
  std::array<std::uint8_t, 512> discard;
  for (;;) {
    auto [ec, n] = co_await socket.async_read_some(asio::buffer(discard), kAsTuple);
    if (ec) co_return;
  }
}

asio::awaitable<void> Echo(tcp::socket& socket, std::uint8_t first) {
  std::array<std::uint8_t, 8192> buffer;
  buffer[0] = first;
  std::size_t n = 1;
  for (;;) {
    auto [write_error, written] = co_await asio::async_write(socket, asio::buffer(buffer.data(), n), kAsTuple);
    if (write_error) co_return;
    auto [read_error, received] = co_await socket.async_read_some(asio::buffer(buffer), kAsTuple);
    if (read_error) break;
    n = received;
  }
  EndStream(socket);
}

asio::awaitable<void> Sink(tcp::socket& socket) {
  std::vector<std::uint8_t> buffer(kChunk);
  std::uint64_t count = 0;
  for (;;) {
    auto [ec, n] = co_await socket.async_read_some(asio::buffer(buffer), kAsTuple);
    // Only an orderly end of stream earns a reply; after another error the count would describe a
    // transfer that was cut off.
    if (ec == asio::error::eof) break;
    if (ec) co_return;
    count += n;
  }
  std::array<std::uint8_t, 8> reply{};
  // Most significant byte first: a count of 258 (0x0102) puts 0x01 in reply[6] and 0x02 in
  // reply[7].
  for (std::size_t i = 0; i < reply.size(); ++i)
    reply[i] = static_cast<std::uint8_t>(count >> (8 * (reply.size() - 1 - i)));
  co_await asio::async_write(socket, asio::buffer(reply), kAsTuple);
  EndStream(socket);
}

asio::awaitable<void> WaitForStop(tcp::socket& socket, bool& stop) {
  std::array<std::uint8_t, 1> byte;
  // End of stream and errors set the flag just as a byte does, so the writer does not run on after
  // the client has gone.
  co_await socket.async_read_some(asio::buffer(byte), kAsTuple);
  stop = true;
}

asio::awaitable<void> WriteUntilStopped(tcp::socket& socket, const bool& stop) {
  const std::vector<std::uint8_t> chunk(kChunk, 0x5A);
  while (!stop) {
    auto [ec, n] = co_await asio::async_write(socket, asio::buffer(chunk), kAsTuple);
    if (ec) co_return;
  }
  EndStream(socket);
}

asio::awaitable<void> Source(tcp::socket& socket) {
  // Both run on the connection's strand, so the flag needs no lock.
  bool stop = false;
  // Resumes when both are done. One only writes and the other only reads, so both operations may
  // be pending on the socket at once.
  co_await (WriteUntilStopped(socket, stop) && WaitForStop(socket, stop));
  co_await DrainUntilClosed(socket);
}

}  // namespace

asio::awaitable<void> ServeTcpDestination(tcp::socket socket) {
  std::array<std::uint8_t, 1> mode;
  auto [ec, n] = co_await asio::async_read(socket, asio::buffer(mode), kAsTuple);
  if (ec) co_return;
  switch (mode[0]) {
    case kEchoMode: co_await Echo(socket, mode[0]); break;
    case kSinkMode: co_await Sink(socket); break;
    case kSourceMode: co_await Source(socket); break;
    default: break;
  }
}

}  // namespace zeq::bench
