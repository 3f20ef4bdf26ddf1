// Reads one RFC 1928 message from any Asio AsyncReadStream through a parser
// of this codec (for example ParseGreeting bound to its output).
#pragma once

#include <algorithm>
#include <concepts>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <type_traits>
#include <utility>

#include <boost/asio/awaitable.hpp>
#include <boost/asio/buffer.hpp>
#include <boost/asio/error.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/system/error_code.hpp>
#include <boost/system/result.hpp>

#include "base/as_tuple.h"
#include "listen/socket_io_now.h"
#include "socks5/message_buffer.h"
#include "socks5/socks5_error.h"

namespace quorvan::socks5 {

namespace detail {

template <typename Stream>
concept HoldsReadBytes = requires(Stream& stream) {
  { stream.in_avail() } -> std::convertible_to<std::size_t>;
};

template <typename Stream>
concept PeeksAtHeldBytes = HoldsReadBytes<Stream> && requires(Stream& stream, boost::asio::mutable_buffer room) {
  { stream.peek(room) } -> std::convertible_to<std::size_t>;
};

// An exact read on a stream that holds bytes: they are parsed where they lie,
// behind those taken already, and only the message's own are taken. Empty
// when the stream holds nothing; otherwise what the parser made of them, all
// of which are taken while it needs more.
template <typename Stream, typename Parser>
std::optional<boost::system::result<std::size_t>> ParseHeldInPlace(Stream& stream, MessageBuffer& buffer,
                                                                   std::span<std::uint8_t> room, Parser& parser) {
  if constexpr (PeeksAtHeldBytes<Stream>) {
    if (stream.in_avail() == 0) return std::nullopt;
    const std::size_t taken = buffer.Remaining().size();
    const std::size_t held = stream.peek(boost::asio::buffer(room.data(), room.size()));
    boost::system::result<std::size_t> parsed = parser(std::span(buffer.Remaining().data(), taken + held));
    // A parser that claims bytes it was not shown takes none beyond them.
    const std::size_t take = parsed ? std::clamp(*parsed, taken, taken + held) - taken : held;
    boost::system::error_code read_error;
    stream.read_some(boost::asio::buffer(room.data(), take), read_error);
    buffer.Commit(take);
    if (parsed) buffer.Consume(taken + take);
    return parsed;
  } else {
    return std::nullopt;
  }
}

// A socket set non-blocking is read at once; anything else is asked
// asynchronously (see listen/socket_io_now.h for why that costs more).
template <typename Stream>
boost::asio::awaitable<ReadSomeResult> ReadSomeSoon(Stream& stream, boost::asio::mutable_buffer room) {
  if constexpr (std::is_same_v<Stream, boost::asio::ip::tcp::socket>) {
    co_return co_await ReadSomeNow(stream, room);
  } else {
    auto [error, count] = co_await stream.async_read_some(room, kAsTuple);
    co_return ReadSomeResult{error, count};
  }
}

template <typename Stream, typename Parser>
boost::asio::awaitable<boost::system::result<std::size_t>> ReadMessageInChunks(Stream& stream, MessageBuffer& buffer,
                                                                               Parser parser, std::size_t chunk_limit) {
  boost::system::error_code read_error;
  for (;;) {
    // Bytes left over from the previous message are parsed before any read.
    boost::system::result<std::size_t> parsed = parser(buffer.Remaining());
    if (parsed) {
      buffer.Consume(*parsed);
      co_return parsed;
    }
    if (parsed.error() != Error::NeedMore) co_return parsed;
    if (read_error == boost::asio::error::eof) co_return Error::UnexpectedEnd;
    if (read_error) co_return read_error;

    std::span<std::uint8_t> room = buffer.PrepareWrite();
    if (room.empty()) co_return Error::MessageTooLong;
    if (chunk_limit == 1) {
      auto parsed_in_place = ParseHeldInPlace(stream, buffer, room, parser);
      if (parsed_in_place && (*parsed_in_place || parsed_in_place->error() != Error::NeedMore)) {
        co_return *parsed_in_place;
      }
      if (parsed_in_place) continue;
    }
    room = room.first(std::min(room.size(), chunk_limit));
    auto [error, count] = co_await ReadSomeSoon(stream, boost::asio::buffer(room.data(), room.size()));
    buffer.Commit(count);
    read_error = error;
  }
}

}  // namespace detail

// Reads until `parser` (std::span<const std::uint8_t> -> result<std::size_t>)
// stops answering need_more, then consumes exactly the message it parsed.
// Bytes read beyond the message stay in buffer.Remaining(). End of stream
// before a whole message is Error::UnexpectedEnd; other read errors are
// returned as they are. The parser's output must outlive the co_await.
template <typename Stream, typename Parser>
boost::asio::awaitable<boost::system::result<std::size_t>> ReadMessage(Stream& stream, MessageBuffer& buffer,
                                                                       Parser parser) {
  return detail::ReadMessageInChunks(stream, buffer, std::move(parser), MessageBuffer::kCapacity);
}

// As ReadMessage, but never reads a byte beyond the message, for a stream
// whose following bytes someone else reads (the upstream's data behind its
// reply). It reads one byte at a time, so use it on a buffered stream, whose
// held bytes are parsed in place.
template <typename Stream, typename Parser>
boost::asio::awaitable<boost::system::result<std::size_t>> ReadMessageExact(Stream& stream, MessageBuffer& buffer,
                                                                            Parser parser) {
  return detail::ReadMessageInChunks(stream, buffer, std::move(parser), 1);
}

}  // namespace quorvan::socks5
