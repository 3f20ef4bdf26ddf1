/*
 * Connects to a SOCKS5 server and negotiates a CONNECT without authentication, returning a stream
 * placed right behind the reply. ConnectThroughUpstream runs the timed TCP connect first and then
 * NegotiateConnect, which alternates flushed writes with buffered reads on the same stream. The
 * first error ends the sequence, and the stream, owned by the coroutine until then, closes its
 * socket as it is destroyed.
 */
#include "upstream_connector.h"

#include <array>
#include <exception>

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/deferred.hpp>
#include <boost/asio/experimental/parallel_group.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/asio/write.hpp>

#include "relay.h"
#include "socks5/client_messages.h"

namespace quorvan {
namespace {

namespace asio = boost::asio;
using boost::system::error_code;
using tcp = asio::ip::tcp;

// Delivers the error as the first tuple element instead of throwing it, so that end of stream can
// be told apart below.
constexpr auto kAsTuple = asio::as_tuple(asio::use_awaitable);

class TimeoutCategory final : public boost::system::error_category {
 public:
  const char* name() const noexcept override { return "quorvan.timeout"; }
  std::string message(int) const override { return "timed out"; }
  // Maps to the portable condition, so callers can compare with errc::timed_out without knowing
  // this category.
  boost::system::error_condition default_error_condition(int) const noexcept override {
    return boost::system::errc::make_error_condition(boost::system::errc::timed_out);
  }
};

// async_connect opens the socket itself. The first operation to finish cancels the other, and both
// have completed when the await resumes. If the timer wins, connect_error holds just the
// cancellation, so the time-out is reported instead.
asio::awaitable<error_code> ConnectWithin(std::chrono::steady_clock::duration timeout, const tcp::endpoint& server,
                                          tcp::socket& socket) {
  asio::steady_timer timer(socket.get_executor(), timeout);
  auto [order, connect_error, timer_error] =
      co_await asio::experimental::make_parallel_group(socket.async_connect(server, asio::deferred),
                                                       timer.async_wait(asio::deferred))
          .async_wait(asio::experimental::wait_for_one(), asio::use_awaitable);
  // A timer that completes with an error was cancelled from outside, together
  // with the connect: that is no time-out.
  if (order[0] == 1 && !timer_error) co_return TimedOutError();
  co_return connect_error;
}

// A write into the buffered stream may stop at its write buffer. Without the flush the server
// might not see the message, and the read that follows would wait for an answer to it.
asio::awaitable<error_code> WriteAndFlush(UpstreamStream& stream, std::span<const std::uint8_t> bytes) {
  auto [write_error, written] = co_await asio::async_write(stream, asio::buffer(bytes.data(), bytes.size()), kAsTuple);
  if (write_error) co_return write_error;
  auto [flush_error, flushed] = co_await stream.async_flush(kAsTuple);
  co_return flush_error;
}

// Reads one message through the stream's read buffer: bytes behind it stay
// buffered for the caller. parse(bytes) returns the message length or
// socks5::Error::need_more.
template <typename Parse>
asio::awaitable<error_code> ReadBufferedMessage(UpstreamStream& stream, Parse parse) {
  // Larger than any server message of the client side (a reply naming a
  // 255-byte domain is 262 bytes).
  std::array<std::uint8_t, 300> view{};
  // Parses what is buffered before filling: an answer that arrived together with the previous one
  // would otherwise wait for bytes that may not come.
  for (;;) {
    if (stream.in_avail() > 0) {
      const std::size_t seen = stream.peek(asio::buffer(view));
      auto parsed = parse(std::span<const std::uint8_t>(view.data(), seen));
      if (parsed) {
        // Peeking consumed nothing; this removes just the message. With 5 bytes buffered and a
        // message of 2, the other 3 stay for the next read.
        stream.read_some(asio::buffer(view.data(), *parsed));
        co_return error_code{};
      }
      if (parsed.error() != socks5::Error::need_more) co_return parsed.error();
      // With the view full, more input could not change what parse sees, so the loop would not
      // end.
      if (seen == view.size()) co_return make_error_code(socks5::Error::message_too_long);
    }
    auto [fill_error, filled] = co_await stream.async_fill(kAsTuple);
    // The stream ended inside a message, or before its first byte.
    if (fill_error == asio::error::eof) co_return make_error_code(socks5::Error::unexpected_end);
    if (fill_error) co_return fill_error;
  }
}

asio::awaitable<error_code> NegotiateConnect(UpstreamStream& stream, const TargetAddress& destination) {
  // The temporary greeting lives until the end of the full expression, and so through the whole
  // awaited write.
  if (auto ec = co_await WriteAndFlush(stream, socks5::EncodeNoAuthGreeting())) co_return ec;
  std::uint8_t method = socks5::kMethodNoAcceptable;
  if (auto ec =
          co_await ReadBufferedMessage(stream, [&](auto bytes) { return socks5::ParseMethodSelection(bytes, method); }))
    co_return ec;
  if (method != socks5::kMethodNoAuth) co_return make_error_code(socks5::Error::method_not_accepted);

  auto request = socks5::EncodeRequest(socks5::Command::Connect, destination);
  if (!request) co_return request.error();
  if (auto ec = co_await WriteAndFlush(stream, request->Span())) co_return ec;

  socks5::Reply reply;
  if (auto ec = co_await ReadBufferedMessage(stream, [&](auto bytes) { return socks5::ParseReply(bytes, reply); }))
    co_return ec;
  co_return socks5::ReplyError(reply.code);
}

}  // namespace

boost::system::error_code TimedOutError() {
  static const TimeoutCategory category;
  // The value is 1 because a code of 0 would test as success.
  return {1, category};
}

// The timeout covers the TCP connect only. Server and destination are taken by value, so they stay
// valid in this frame while the inner coroutines refer to them.
asio::awaitable<boost::system::result<std::unique_ptr<UpstreamStream>>> ConnectThroughUpstream(
    std::chrono::steady_clock::duration timeout, tcp::endpoint server, TargetAddress destination) {
  try {
    auto executor = co_await asio::this_coro::executor;
    auto stream = std::make_unique<UpstreamStream>(executor, kUpstreamBufferSize, kUpstreamBufferSize);
    if (auto ec = co_await ConnectWithin(timeout, server, stream->next_layer())) co_return ec;
    if (auto ec = co_await NegotiateConnect(*stream, destination)) co_return ec;
    co_return std::move(stream);
  } catch (...) {
    co_return ErrorFromException(std::current_exception());
  }
}

}  // namespace quorvan
