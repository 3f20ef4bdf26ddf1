// Streams one HTTP message from the stream it is parsed from to another
// stream through a fixed body buffer; the body is never collected.
#pragma once

#include <algorithm>
#include <concepts>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include <boost/asio/awaitable.hpp>
#include <boost/asio/error.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/write.hpp>
#include <boost/beast/core/buffers_range.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/http/buffer_body.hpp>
#include <boost/beast/http/chunk_encode.hpp>
#include <boost/beast/http/error.hpp>
#include <boost/beast/http/fields.hpp>
#include <boost/beast/http/parser.hpp>
#include <boost/beast/http/read.hpp>
#include <boost/beast/http/serializer.hpp>
#include <boost/system/error_code.hpp>

#include "base/as_tuple.h"
#include "base/traffic_counters.h"
#include "listen/socket_io_now.h"
#include "relay/watched_write.h"

namespace quorvan {

// Which side failed, so that callers can tell the peers' errors apart.
struct MessageStreamResult {
  boost::system::error_code read_error;
  boost::system::error_code write_error;

  bool Failed() const { return read_error || write_error; }
};

inline MessageStreamResult ReadFailure(boost::system::error_code error) { return {error, {}}; }
inline MessageStreamResult WriteFailure(boost::system::error_code error) { return {{}, error}; }

// Boost.Beast 1.81 asserts in its chunk parser when it has parsed the last
// chunk "0\r\n" of a body without data chunks and the next parse sees a single
// further byte. Such a body is at least "0\r\n\r\n", so it is read that far
// before the parser sees it.
template <typename Input>
boost::asio::awaitable<boost::system::error_code> ReadPastLoneLastChunk(Input& input,
                                                                        boost::beast::flat_buffer& buffer) {
  constexpr std::size_t kShortestLastChunk = 5;
  while (buffer.size() < kShortestLastChunk) {
    if (buffer.size() > 0 && *static_cast<const char*>(buffer.data().data()) != '0') break;
    auto [error, read] = co_await input.async_read_some(buffer.prepare(kShortestLastChunk - buffer.size()), kAsTuple);
    if (error == boost::asio::error::eof) co_return boost::beast::http::error::partial_message;
    if (error) co_return error;
    buffer.commit(read);
  }
  co_return boost::system::error_code{};
}

// The fields a parser adds to a message once its head is done: a chunked
// body's trailer fields. It puts them in the head's own container, each one
// behind the last field of the same name, so they are told apart from the
// head's fields by identity, not by position.
class TrailerFieldsWatch {
 public:
  explicit TrailerFieldsWatch(const boost::beast::http::fields& head) {
    for (const auto& field : head) head_.push_back(&field);
    std::sort(head_.begin(), head_.end());
  }

  boost::beast::http::fields Added(const boost::beast::http::fields& message) const {
    boost::beast::http::fields trailers;
    for (const auto& field : message) {
      if (!std::binary_search(head_.begin(), head_.end(), &field)) {
        trailers.insert(field.name_string(), field.value());
      }
    }
    return trailers;
  }

 private:
  std::vector<const boost::beast::http::fields::value_type*> head_;
};

// The socket of a socket, or of a stream that reads through a buffer; null
// for any other stream.
template <typename Stream>
boost::asio::ip::tcp::socket* SocketOf(Stream& stream) {
  if constexpr (std::is_same_v<Stream, boost::asio::ip::tcp::socket>) {
    return &stream;
  } else if constexpr (requires {
                         { stream.next_layer() } -> std::same_as<boost::asio::ip::tcp::socket&>;
                       }) {
    return &stream.next_layer();
  } else {
    return nullptr;
  }
}

// A socket, or a stream that reads through a buffer and writes straight to
// its socket, is written at once (see listen/socket_io_now.h), and while it
// has no room a failure of `source` (the socket the message comes from, when
// there is one) ends the wait as that source's read error; anything else is
// written asynchronously. What is written counts on `counted`, when there is
// one.
template <typename Output, typename Buffers>
boost::asio::awaitable<MessageStreamResult> WriteAll(Output& output, Buffers buffers,
                                                     std::optional<TrafficCounter> counted,
                                                     boost::asio::ip::tcp::socket* source = nullptr) {
  const std::size_t size = counted ? boost::asio::buffer_size(buffers) : 0;
  MessageStreamResult result;
  boost::asio::ip::tcp::socket* const sink = SocketOf(output);
  // Plain statements: GCC 12 ran both awaits of a conditional expression
  // whose operands were moved from.
  if (sink && source) {
    const WatchedWriteEnd end = co_await WriteUnlessSourceFails(*sink, *source, std::move(buffers));
    (end.source_failed ? result.read_error : result.write_error) = end.error;
  } else if (sink) {
    result.write_error = co_await WriteAllNow(*sink, std::move(buffers));
  } else {
    auto [write_error, written] = co_await boost::asio::async_write(output, buffers, kAsTuple);
    result.write_error = write_error;
  }
  if (!result.Failed() && counted) Count(*counted, size);
  co_return result;
}

// Writes the message head with `piece` behind it in one write.
template <bool isRequest, typename Output>
boost::asio::awaitable<MessageStreamResult> WriteHeadWith(
    Output& output, boost::beast::http::serializer<isRequest, boost::beast::http::buffer_body>& serializer,
    boost::asio::const_buffer piece, std::optional<TrafficCounter> counted,
    boost::asio::ip::tcp::socket* source = nullptr) {
  // Split, the serializer's first buffers are the whole head and no more.
  serializer.split(true);
  std::vector<boost::asio::const_buffer> buffers;
  boost::system::error_code error;
  serializer.next(error, [&buffers](boost::system::error_code&, const auto& head) {
    for (const boost::asio::const_buffer part : boost::beast::buffers_range_ref(head)) buffers.push_back(part);
  });
  if (error) co_return WriteFailure(error);
  if (piece.size() > 0) buffers.push_back(piece);
  co_return co_await WriteAll(output, std::move(buffers), counted, source);
}

// The parser has read the head already. The head is written at once, then
// each body piece as it arrives (a chunked body is re-chunked piece by piece
// and ends with the trailer fields it came with). A body that is not chunked
// and whose first bytes came with the head has its first piece in the head's
// write: one call and one segment for a small message. The head never waits
// for a body that has not arrived, so a slow body does not hold it back.
// Every write counts on `forwarded`, when there is one, and a failure of the
// input's socket ends a write that waits for room in the output.
template <bool isRequest, typename Input, typename Output>
boost::asio::awaitable<MessageStreamResult> StreamMessage(
    Input& input, boost::beast::flat_buffer& input_buffer,
    boost::beast::http::parser<isRequest, boost::beast::http::buffer_body>& parser, Output& output,
    std::span<char> chunk, std::optional<TrafficCounter> forwarded = std::nullopt) {
  namespace http = boost::beast::http;

  http::serializer<isRequest, http::buffer_body> serializer{parser.get()};
  boost::asio::ip::tcp::socket* const source = SocketOf(input);
  bool head_sent = false;
  if (parser.is_done() || parser.chunked() || input_buffer.size() == 0) {
    if (auto written = co_await WriteHeadWith(output, serializer, {}, forwarded, source); written.Failed()) {
      co_return written;
    }
    head_sent = true;
  }
  // A message without a body (an answer to HEAD, a 204) may still name a
  // chunked coding; it gets no last chunk.
  if (parser.is_done()) co_return MessageStreamResult{};

  const bool chunked = parser.chunked();
  // Only a chunked body can bring trailer fields.
  const auto trailer_fields = chunked ? std::optional<TrailerFieldsWatch>(parser.get()) : std::nullopt;
  bool data_chunk_seen = false;
  auto on_chunk_header = [&data_chunk_seen](std::uint64_t size, std::string_view, boost::system::error_code&) {
    data_chunk_seen = data_chunk_seen || size != 0;
  };
  if (chunked) parser.on_chunk_header(on_chunk_header);

  auto& body = parser.get().body();
  while (!parser.is_done()) {
    if (chunked && !data_chunk_seen) {
      if (auto error = co_await ReadPastLoneLastChunk(input, input_buffer)) co_return ReadFailure(error);
    }
    body.data = chunk.data();
    body.size = chunk.size();
    auto [read_error, read_size] = co_await http::async_read_some(input, input_buffer, parser, kAsTuple);
    if (read_error && read_error != http::error::need_buffer) co_return ReadFailure(read_error);
    // A read may only have parsed framing (a chunk header).
    const auto piece = boost::asio::buffer(chunk.data(), chunk.size() - body.size);
    if (!head_sent) {
      head_sent = true;
      if (auto written = co_await WriteHeadWith(output, serializer, piece, forwarded, source); written.Failed()) {
        co_return written;
      }
      continue;
    }
    if (piece.size() == 0) continue;
    MessageStreamResult written;
    if (chunked) {
      written = co_await WriteAll(output, http::make_chunk(piece), forwarded, source);
    } else {
      written = co_await WriteAll(output, piece, forwarded, source);
    }
    if (written.Failed()) co_return written;
  }
  if (chunked) {
    const auto trailers = trailer_fields->Added(parser.get());
    if (auto written = co_await WriteAll(output, http::make_chunk_last(trailers), forwarded, source);
        written.Failed()) {
      co_return written;
    }
  }
  co_return MessageStreamResult{};
}

}  // namespace quorvan
