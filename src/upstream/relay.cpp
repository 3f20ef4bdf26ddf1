#include "upstream/relay.h"

#include <array>
#include <exception>
#include <type_traits>

#include <boost/asio/use_awaitable.hpp>
#include <boost/asio/write.hpp>

#include "base/as_tuple.h"
#include "base/exception_error.h"
#include "base/side_by_side.h"
#include "base/single_error_category.h"

namespace quorvan {
namespace {

namespace asio = boost::asio;
using boost::system::error_code;
using tcp = asio::ip::tcp;

// A write that accepted no bytes: the sink will take no more.
error_code WriteZeroError() {
  static const SingleErrorCategory category{"quorvan.relay", "failed to write whole buffer"};
  return category.Error();
}

struct DirectionOutcome {
  error_code error;
  std::uint64_t bytes = 0;
};

// The client socket is the only source whose sink buffers writes.
bool NothingReady(tcp::socket& source) {
  error_code ignored;
  return source.available(ignored) == 0;
}

error_code ShutdownSend(tcp::socket& sink) {
  error_code ec;
  sink.shutdown(tcp::socket::shutdown_send, ec);
  return ec;
}

error_code ShutdownSend(UpstreamStream& sink) { return ShutdownSend(sink.next_layer()); }

// Only the upstream side buffers writes; the client socket sends at once.
template <typename Sink>
constexpr bool kBuffersWrites = std::is_same_v<Sink, UpstreamStream>;

// Copies source to sink until end of stream, then flushes and passes the
// half-close on. Works through one chunk at a time: the prefix first, then
// whatever each read brings. Sub-operations are awaited inline, so a chunk
// allocates nothing.
template <typename Source, typename Sink>
asio::awaitable<DirectionOutcome> Pump(Source& source, Sink& sink, std::span<const std::uint8_t> prefix) {
  DirectionOutcome outcome;
  std::array<std::uint8_t, kRelayBufferSize> buffer;
  std::span<const std::uint8_t> chunk = prefix;
  for (;;) {
    if (!chunk.empty()) {
      auto [write_error, written] =
          co_await asio::async_write(sink, asio::buffer(chunk.data(), chunk.size()), kAsTuple);
      if (write_error || written != chunk.size()) {
        outcome.error = write_error ? write_error : WriteZeroError();
        co_return outcome;
      }
      outcome.bytes += written;
      if constexpr (kBuffersWrites<Sink>) {
        if (NothingReady(source)) {
          auto [flush_error, flushed] = co_await sink.async_flush(kAsTuple);
          if ((outcome.error = flush_error)) co_return outcome;
        }
      }
    }
    auto [read_error, n] = co_await source.async_read_some(asio::buffer(buffer), kAsTuple);
    if (read_error == asio::error::eof) break;
    if ((outcome.error = read_error)) co_return outcome;
    chunk = std::span<const std::uint8_t>(buffer.data(), n);
  }
  if constexpr (kBuffersWrites<Sink>) {
    auto [flush_error, flushed] = co_await sink.async_flush(kAsTuple);
    if ((outcome.error = flush_error)) co_return outcome;
  }
  outcome.error = ShutdownSend(sink);
  co_return outcome;
}

// A direction that fails (error value or exception) cancels the other one.
struct CancelOnFailure {
  asio::cancellation_type_t operator()(const std::exception_ptr& exception, const DirectionOutcome& outcome) const {
    return (exception || outcome.error) ? asio::cancellation_type::all : asio::cancellation_type::none;
  }
};

error_code FailureOf(const TaskEnd<DirectionOutcome>& end) {
  return end.failure ? ErrorFromException(end.failure) : end.value.error;
}

}  // namespace

asio::awaitable<boost::system::result<RelayCounts>> RelayBothWays(tcp::socket& client, UpstreamStream& upstream,
                                                                  std::span<const std::uint8_t> client_prefix) {
  try {
    const auto end =
        co_await RunSideBySide(Pump(client, upstream, client_prefix), Pump(upstream, client, {}), CancelOnFailure{});
    // The direction that failed first holds the cause; the other one usually
    // reports only its cancellation.
    const error_code up_error = FailureOf(end.a);
    const error_code down_error = FailureOf(end.b);
    const error_code first = end.first == 0 ? (up_error ? up_error : down_error) : (down_error ? down_error : up_error);
    if (first) co_return first;
    co_return RelayCounts{end.a.value.bytes, end.b.value.bytes};
  } catch (...) {
    co_return ErrorFromException(std::current_exception());
  }
}

}  // namespace quorvan
