// Streams one HTTP message from the stream it is parsed from to another
// stream through a fixed body buffer; the body is never collected.
#pragma once

#include <span>

#include <boost/asio/awaitable.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/beast/core/flat_static_buffer.hpp>
#include <boost/beast/http/buffer_body.hpp>
#include <boost/beast/http/error.hpp>
#include <boost/beast/http/parser.hpp>
#include <boost/beast/http/read.hpp>
#include <boost/beast/http/serializer.hpp>
#include <boost/beast/http/write.hpp>
#include <boost/system/error_code.hpp>

#include "base/as_tuple.h"

namespace quorvan {

// Which side failed, so that callers can tell the peers' errors apart.
struct MessageStreamResult {
  boost::system::error_code read_error;
  boost::system::error_code write_error;
};

inline MessageStreamResult ReadFailure(boost::system::error_code error) { return {error, {}}; }
inline MessageStreamResult WriteFailure(boost::system::error_code error) { return {{}, error}; }

template <typename Stream>
concept BufferedWriteStream = requires(Stream& stream) {
  stream.async_flush(boost::asio::use_awaitable);
};

template <typename Output>
boost::asio::awaitable<boost::system::error_code> FlushIfBuffered(Output& output) {
  if constexpr (BufferedWriteStream<Output>) {
    auto [error, flushed] = co_await output.async_flush(kAsTuple);
    co_return error;
  } else {
    co_return boost::system::error_code{};
  }
}

// The parser has read the head already. The head is written at once, then
// each body piece as it arrives (a chunked body is re-chunked piece by piece),
// and a buffered output is flushed after every write.
template <bool isRequest, typename Input, typename Output>
boost::asio::awaitable<MessageStreamResult> StreamMessage(
    Input& input, boost::beast::flat_static_buffer_base& input_buffer,
    boost::beast::http::parser<isRequest, boost::beast::http::buffer_body>& parser, Output& output,
    std::span<char> chunk) {
  namespace http = boost::beast::http;

  http::serializer<isRequest, http::buffer_body> serializer{parser.get()};
  auto [head_error, head_size] = co_await http::async_write_header(output, serializer, kAsTuple);
  if (head_error) co_return WriteFailure(head_error);
  if (auto error = co_await FlushIfBuffered(output)) co_return WriteFailure(error);

  auto& body = parser.get().body();
  while (!serializer.is_done()) {
    if (parser.is_done()) {
      body.data = nullptr;
      body.size = 0;
      body.more = false;
    } else {
      body.data = chunk.data();
      body.size = chunk.size();
      auto [read_error, read_size] = co_await http::async_read_some(input, input_buffer, parser, kAsTuple);
      if (read_error && read_error != http::error::need_buffer) co_return ReadFailure(read_error);
      std::size_t piece = chunk.size() - body.size;
      // A read may only have parsed framing (a chunk header); an empty piece
      // with more to come would be written as the last chunk.
      if (piece == 0 && !parser.is_done()) continue;
      body.data = piece == 0 ? nullptr : chunk.data();
      body.size = piece;
      body.more = !parser.is_done();
    }
    auto [write_error, written] = co_await http::async_write(output, serializer, kAsTuple);
    if (write_error && write_error != http::error::need_buffer) co_return WriteFailure(write_error);
    if (auto error = co_await FlushIfBuffered(output)) co_return WriteFailure(error);
  }
  co_return MessageStreamResult{};
}

}  // namespace quorvan
