// A forwarding direction that waits for room in its sink reads nothing from
// its source, and the other direction waits on the sink: nobody would see the
// source reset. These writes watch the source meanwhile.
#pragma once

#include <cstdint>
#include <span>
#include <utility>
#include <vector>

#include <boost/asio/awaitable.hpp>
#include <boost/asio/buffer.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/system/error_code.hpp>

#include "listen/socket_io_now.h"
#include "listen/would_block.h"

namespace quorvan {

// How a watched write ended: with the sink's error, or with the source's when
// the source failed first.
struct WatchedWriteEnd {
  boost::system::error_code error;
  bool source_failed = false;
};

// Waits until the non-blocking sink has taken every byte of `rest`. A reset of
// the source (or another pending error on it) ends the wait with that error;
// a source that only closed leaves the write to finish.
boost::asio::awaitable<WatchedWriteEnd> WaitToWriteUnlessSourceFails(boost::asio::ip::tcp::socket& sink,
                                                                     boost::asio::ip::tcp::socket& source,
                                                                     std::vector<boost::asio::const_buffer> rest);

// Sends every byte to the sink: at once when it has room, which arms nothing,
// else through WaitToWriteUnlessSourceFails. The buffers are taken by value:
// the coroutine outlives the caller's full expression.
template <ConstBufferSequence Buffers>
boost::asio::awaitable<WatchedWriteEnd> WriteUnlessSourceFails(boost::asio::ip::tcp::socket& sink,
                                                               boost::asio::ip::tcp::socket& source, Buffers buffers) {
  // A socket left blocking is written asynchronously, as WriteAllNow does.
  if (!sink.non_blocking()) co_return WatchedWriteEnd{co_await WriteAllNow(sink, std::move(buffers))};
  boost::system::error_code error;
  const std::size_t sent = sink.write_some(buffers, error);
  if (!error && sent == boost::asio::buffer_size(buffers)) co_return WatchedWriteEnd{};
  if (error && !WouldBlock(error)) co_return WatchedWriteEnd{error};
  co_return co_await WaitToWriteUnlessSourceFails(sink, source, BuffersFrom(buffers, error ? 0 : sent));
}

inline boost::asio::awaitable<WatchedWriteEnd> WriteUnlessSourceFails(boost::asio::ip::tcp::socket& sink,
                                                                      boost::asio::ip::tcp::socket& source,
                                                                      std::span<const std::uint8_t> bytes) {
  return WriteUnlessSourceFails(sink, source, boost::asio::const_buffer(bytes.data(), bytes.size()));
}

}  // namespace quorvan
