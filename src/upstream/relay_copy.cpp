/*
 * Moves bytes between two sockets through a pooled user-space buffer. CopyBurst follows a read
 * from the source with a WriteAll of the same bytes, so at most one buffer's worth is in flight.
 * Both sockets must be non-blocking, or the direct read and write calls could stall the thread.
 */
#include "upstream/relay_copy.h"

#include <boost/asio/write.hpp>

#include "base/as_tuple.h"
#include "upstream/relay_buffer.h"

namespace quorvan {

namespace asio = boost::asio;
using boost::system::error_code;
using tcp = asio::ip::tcp;

bool WouldBlock(const error_code& error) {
  return error == asio::error::would_block || error == asio::error::try_again;
}

asio::awaitable<error_code> WriteAll(tcp::socket& sink, std::span<const std::uint8_t> bytes) {
  error_code error;
  const std::size_t sent = sink.write_some(asio::buffer(bytes.data(), bytes.size()), error);
  if (!error && sent == bytes.size()) co_return error_code{};
  if (error && !WouldBlock(error)) co_return error;
  // After would-block nothing was sent, so everything remains; if 10000 of 16384 bytes went out,
  // the last 6384 do.
  const auto rest = bytes.subspan(error ? 0 : sent);
  auto [write_error, written] = co_await asio::async_write(sink, asio::buffer(rest.data(), rest.size()), kAsTuple);
  co_return write_error;
}

asio::awaitable<BurstEnd> CopyBurst(tcp::socket& source, tcp::socket& sink, std::size_t& read_size,
                                    DirectionOutcome& outcome) {
  auto& cache = asio::use_service<RelayBufferCache>(asio::query(source.get_executor(), asio::execution::context));
  RelayBuffer buffer(read_size, cache);
  for (int chunk = 0; chunk < kChunksPerWakeUp; ++chunk) {
    error_code read_error;
    const std::size_t n = source.read_some(asio::buffer(buffer.Span().data(), buffer.Size()), read_error);
    if (WouldBlock(read_error)) break;
    if (read_error == asio::error::eof) {
      // Closes only the sending side, so the opposite direction can go on. A failed shutdown lands
      // in outcome.error, so kEnded alone does not mean success.
      sink.shutdown(tcp::socket::shutdown_send, outcome.error);
      co_return BurstEnd::kEnded;
    }
    if ((outcome.error = read_error)) co_return BurstEnd::kEnded;
    if ((outcome.error = co_await WriteAll(sink, buffer.Span().first(n)))) co_return BurstEnd::kEnded;
    outcome.bytes += n;
    // A full read says the source has more than the buffer holds.
    if (n == buffer.Size() && read_size < kRelayMaxBufferSize) {
      // From 16 KiB, four full reads reach 256 KiB. The old buffer's bytes are already written, so
      // replacing it loses nothing.
      read_size *= 2;
      buffer = RelayBuffer(read_size, cache);
    }
  }
  co_return BurstEnd::kWaitForMore;
}

}  // namespace quorvan
