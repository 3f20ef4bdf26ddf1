#include "upstream/relay.h"

#include <exception>
#include <optional>

#include <boost/asio/use_awaitable.hpp>

#include "base/as_tuple.h"
#include "base/exception_error.h"
#include "base/side_by_side.h"
#include "base/single_error_category.h"
#include "upstream/relay_buffer.h"
#include "upstream/relay_copy.h"
#include "upstream/relay_splice.h"

namespace quorvan {
namespace {

namespace asio = boost::asio;
using boost::system::error_code;
using tcp = asio::ip::tcp;

// Relays source to sink until end of stream, then passes the half-close on.
// Between bursts it holds no buffer and no pipe: the wait for readability
// needs neither.
asio::awaitable<DirectionOutcome> Pump(tcp::socket& source, tcp::socket& sink, std::span<const std::uint8_t> prefix,
                                       RelayMethod method) {
  DirectionOutcome outcome;
  if (!prefix.empty()) {
    if ((outcome.error = co_await WriteAll(sink, prefix))) co_return outcome;
    outcome.bytes += prefix.size();
  }
  std::optional<SpliceDirection> splice;
  if (method == RelayMethod::kSplice) splice.emplace(source, sink);
  std::size_t read_size = kRelayMinBufferSize;
  for (;;) {
    auto [wait_error] = co_await source.async_wait(tcp::socket::wait_read, kAsTuple);
    if ((outcome.error = wait_error)) co_return outcome;
    BurstEnd end = splice ? co_await splice->Burst(outcome) : BurstEnd::kCopyThisBurst;
    if (end == BurstEnd::kCopyFromNowOn) splice.reset();
    if (end == BurstEnd::kCopyThisBurst || end == BurstEnd::kCopyFromNowOn) {
      end = co_await CopyBurst(source, sink, read_size, outcome);
    }
    if (end == BurstEnd::kEnded) co_return outcome;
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

error_code MakeNonBlocking(tcp::socket& client, tcp::socket& upstream) {
  error_code error;
  client.non_blocking(true, error);
  if (!error) upstream.non_blocking(true, error);
  return error;
}

}  // namespace

asio::awaitable<boost::system::result<RelayCounts>> RelayBothWays(tcp::socket& client, tcp::socket& upstream,
                                                                  std::span<const std::uint8_t> client_prefix,
                                                                  std::span<const std::uint8_t> upstream_prefix,
                                                                  RelayMethod method) {
  try {
    if (error_code error = MakeNonBlocking(client, upstream)) co_return error;
    const auto end = co_await RunSideBySide(Pump(client, upstream, client_prefix, method),
                                            Pump(upstream, client, upstream_prefix, method), CancelOnFailure{});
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
