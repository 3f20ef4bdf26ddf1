#include "relay/relay.h"

#include <exception>

#include <boost/asio/use_awaitable.hpp>

#include "base/as_tuple.h"
#include "base/exception_error.h"
#include "base/side_by_side.h"
#include "base/single_error_category.h"
#include "base/traffic_counters.h"
#include "listen/socket_io_now.h"
#include "listen/would_block.h"
#include "relay/relay_buffer.h"
#include "relay/watched_write.h"

namespace quorvan {
namespace {

namespace asio = boost::asio;
using boost::system::error_code;
using tcp = asio::ip::tcp;

// Chunks relayed per readiness before the direction waits again, so that one
// busy tunnel does not starve the others on its thread.
constexpr int kChunksPerWakeUp = 16;

struct DirectionOutcome {
  error_code error;
  std::uint64_t bytes = 0;
};

// A sink whose peer has already closed both ways (a server that closes its
// whole socket once one direction ends, then resets what arrives after) is
// not connected any more: there is nothing left to end, and every byte
// relayed to it was written, so that is no failure of the tunnel.
error_code PassOnEndOfStream(tcp::socket& sink) {
  error_code error;
  sink.shutdown(tcp::socket::shutdown_send, error);
  if (error == asio::error::not_connected) return {};
  return error;
}

// Copies source to sink until end of stream, then passes the half-close on.
// Between bursts it holds no buffer: the wait for readability needs none.
// `counter` takes every buffer written to the sink.
asio::awaitable<DirectionOutcome> Pump(tcp::socket& source, tcp::socket& sink, std::span<const std::uint8_t> prefix,
                                       TrafficCounter counter) {
  DirectionOutcome outcome;
  if (!prefix.empty()) {
    const auto written = co_await WriteUnlessSourceFails(sink, source, prefix);
    if ((outcome.error = written.error)) co_return outcome;
    outcome.bytes += prefix.size();
    Count(counter, prefix.size());
  }
  auto& cache = asio::use_service<RelayBufferCache>(asio::query(source.get_executor(), asio::execution::context));
  std::size_t read_size = kRelayMinBufferSize;
  for (;;) {
    auto [wait_error] = co_await source.async_wait(tcp::socket::wait_read, kAsTuple);
    if ((outcome.error = wait_error)) co_return outcome;
    RelayBuffer buffer(read_size, cache);
    for (int chunk = 0; chunk < kChunksPerWakeUp; ++chunk) {
      error_code read_error;
      const std::size_t n = source.read_some(asio::buffer(buffer.Span().data(), buffer.Size()), read_error);
      if (WouldBlock(read_error)) break;
      if (read_error == asio::error::eof) {
        outcome.error = PassOnEndOfStream(sink);
        co_return outcome;
      }
      if ((outcome.error = read_error)) co_return outcome;
      const auto written = co_await WriteUnlessSourceFails(sink, source, buffer.Span().first(n));
      if ((outcome.error = written.error)) co_return outcome;
      outcome.bytes += n;
      Count(counter, n);
      // A full read says the source has more than the buffer holds.
      if (n == buffer.Size() && read_size < kRelayMaxBufferSize) {
        read_size *= 2;
        buffer = RelayBuffer(read_size, cache);
      }
    }
  }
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

asio::awaitable<boost::system::result<RelayCounts>> RelayBothWays(tcp::socket& client, tcp::socket& upstream,
                                                                  std::span<const std::uint8_t> client_prefix,
                                                                  std::span<const std::uint8_t> upstream_prefix) {
  try {
    if (error_code error = MakeNonBlocking(client)) co_return error;
    if (error_code error = MakeNonBlocking(upstream)) co_return error;
    const OpenTrafficCount open_tunnel(TrafficCounter::OpenTcpTunnels);
    const auto end = co_await RunSideBySide(Pump(client, upstream, client_prefix, TrafficCounter::BytesFromClients),
                                            Pump(upstream, client, upstream_prefix, TrafficCounter::BytesToClients),
                                            CancelOnFailure{});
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
