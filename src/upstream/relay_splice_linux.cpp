#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "base/as_tuple.h"
#include "upstream/relay.h"
#include "upstream/relay_buffer.h"
#include "upstream/relay_copy.h"
#include "upstream/relay_pipe_linux.h"
#include "upstream/relay_splice.h"
#include "upstream/splice_calls_linux.h"

namespace quorvan {
namespace {

namespace asio = boost::asio;
using boost::system::error_code;
using tcp = asio::ip::tcp;

// A sink that does not take splices gets what the pipe holds by read and
// write, and the direction copies from then on.
asio::awaitable<BurstEnd> CopyOutOfPipe(RelayPipe& pipe, tcp::socket& sink, DirectionOutcome& outcome) {
  auto& cache = asio::use_service<RelayBufferCache>(asio::query(sink.get_executor(), asio::execution::context));
  RelayBuffer buffer(pipe.Held(), cache);
  while (pipe.Held() > 0) {
    const ssize_t n = ::read(pipe.ReadEnd(), buffer.Span().data(), std::min(buffer.Size(), pipe.Held()));
    if (n <= 0) {
      outcome.error = n < 0 ? error_code(errno, boost::system::system_category()) : asio::error::eof;
      co_return BurstEnd::kEnded;
    }
    const auto size = static_cast<std::size_t>(n);
    pipe.Drained(size);
    if ((outcome.error = co_await WriteAll(sink, buffer.Span().first(size)))) co_return BurstEnd::kEnded;
    outcome.bytes += size;
  }
  co_return BurstEnd::kCopyFromNowOn;
}

// Moves everything the pipe holds into the sink, waiting while it is full.
asio::awaitable<BurstEnd> Drain(RelayPipe& pipe, tcp::socket& sink, DirectionOutcome& outcome) {
  while (pipe.Held() > 0) {
    const auto moved = SpliceOut(pipe.ReadEnd(), sink.native_handle(), pipe.Held());
    if (moved) {
      pipe.Drained(*moved);
      outcome.bytes += *moved;
    } else if (WouldBlock(moved.error())) {
      auto [wait_error] = co_await sink.async_wait(tcp::socket::wait_write, kAsTuple);
      if ((outcome.error = wait_error)) co_return BurstEnd::kEnded;
    } else if (SpliceUnsupported(moved.error())) {
      co_return co_await CopyOutOfPipe(pipe, sink, outcome);
    } else {
      outcome.error = moved.error();
      co_return BurstEnd::kEnded;
    }
  }
  co_return BurstEnd::kWaitForMore;
}

}  // namespace

RelayMethod DefaultRelayMethod() { return RelayMethod::kSplice; }

SpliceDirection::SpliceDirection(tcp::socket& source, tcp::socket& sink)
    : source_(source),
      sink_(sink),
      cache_(&asio::use_service<RelayPipeCache>(asio::query(source.get_executor(), asio::execution::context))) {
  cache_->Join();
}

SpliceDirection::~SpliceDirection() { cache_->Leave(); }

asio::awaitable<BurstEnd> SpliceDirection::Burst(DirectionOutcome& outcome) {
  const auto ends = cache_->Take();
  if (!ends) co_return BurstEnd::kCopyThisBurst;
  RelayPipe pipe(*ends, *cache_);
  // Every chunk drains the pipe before the next one fills it, so a splice
  // into the pipe that would block means the source is empty, and a switch
  // to copying leaves nothing behind.
  for (int chunk = 0; chunk < kChunksPerWakeUp; ++chunk) {
    const auto taken = SpliceIn(source_.native_handle(), pipe.WriteEnd(), pipe.Capacity());
    if (!taken) {
      if (WouldBlock(taken.error())) break;
      if (SpliceUnsupported(taken.error())) co_return BurstEnd::kCopyFromNowOn;
      outcome.error = taken.error();
      co_return BurstEnd::kEnded;
    }
    if (*taken == 0) {
      sink_.shutdown(tcp::socket::shutdown_send, outcome.error);
      co_return BurstEnd::kEnded;
    }
    pipe.Filled(*taken);
    if (const BurstEnd end = co_await Drain(pipe, sink_, outcome); end != BurstEnd::kWaitForMore) co_return end;
  }
  co_return BurstEnd::kWaitForMore;
}

}  // namespace quorvan
