// Socket reads and writes that are tried at once and wait only when the
// socket has nothing to give or no room. Boost 1.81 passes an asynchronous
// call that could complete at once through the scheduler all the same: one
// more round of the event loop (and an epoll_wait) for every small read and
// write of a handshake. On a socket left blocking they stay asynchronous, since
// a direct call there could hold the whole worker thread.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <span>
#include <type_traits>
#include <utility>
#include <vector>

#include <boost/asio/awaitable.hpp>
#include <boost/asio/buffer.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/write.hpp>
#include <boost/system/error_code.hpp>

#include "base/as_tuple.h"
#include "listen/would_block.h"

namespace quorvan {

using ReadSomeResult = std::pair<boost::system::error_code, std::size_t>;

// What the socket holds, at most room's size; waits for readability first
// when it holds nothing. End of stream is the error eof, as with
// async_read_some.
inline boost::asio::awaitable<ReadSomeResult> ReadSomeNow(boost::asio::ip::tcp::socket& socket,
                                                          boost::asio::mutable_buffer room) {
  if (!socket.non_blocking()) {
    auto [error, count] = co_await socket.async_read_some(room, kAsTuple);
    co_return ReadSomeResult{error, count};
  }
  for (;;) {
    boost::system::error_code error;
    const std::size_t count = socket.read_some(room, error);
    if (!WouldBlock(error)) co_return ReadSomeResult{error, count};
    auto [wait_error] = co_await socket.async_wait(boost::asio::ip::tcp::socket::wait_read, kAsTuple);
    if (wait_error) co_return ReadSomeResult{wait_error, 0};
  }
}

template <typename Buffers>
concept ConstBufferSequence = boost::asio::is_const_buffer_sequence<Buffers>::value;

// What a sequence of buffers holds from byte `offset` on.
template <ConstBufferSequence ConstBuffers>
std::vector<boost::asio::const_buffer> BuffersFrom(const ConstBuffers& buffers, std::size_t offset) {
  std::vector<boost::asio::const_buffer> rest;
  for (auto it = boost::asio::buffer_sequence_begin(buffers); it != boost::asio::buffer_sequence_end(buffers); ++it) {
    boost::asio::const_buffer part(*it);
    const std::size_t skipped = std::min(offset, part.size());
    offset -= skipped;
    part += skipped;
    if (part.size() > 0) rest.push_back(part);
  }
  return rest;
}

// Sends at once what the socket takes (one gathering call for a sequence of
// buffers) and waits only for the rest. The buffers are taken by value: the
// coroutine outlives the caller's full expression.
template <ConstBufferSequence ConstBuffers>
boost::asio::awaitable<boost::system::error_code> WriteAllNow(boost::asio::ip::tcp::socket& socket,
                                                              ConstBuffers buffers) {
  std::size_t sent = 0;
  if (socket.non_blocking()) {
    boost::system::error_code error;
    sent = socket.write_some(buffers, error);
    if (!error && sent == boost::asio::buffer_size(buffers)) co_return boost::system::error_code{};
    if (error && !WouldBlock(error)) co_return error;
  }
  if constexpr (std::is_convertible_v<ConstBuffers, boost::asio::const_buffer>) {
    // The relay's case: one buffer, and no list to build for its rest.
    auto [error, written] =
        co_await boost::asio::async_write(socket, boost::asio::const_buffer(buffers) + sent, kAsTuple);
    co_return error;
  } else {
    auto [error, written] = co_await boost::asio::async_write(socket, BuffersFrom(buffers, sent), kAsTuple);
    co_return error;
  }
}

inline boost::asio::awaitable<boost::system::error_code> WriteAllNow(boost::asio::ip::tcp::socket& socket,
                                                                     std::span<const std::uint8_t> bytes) {
  return WriteAllNow(socket, boost::asio::const_buffer(bytes.data(), bytes.size()));
}

// Puts the socket in non-blocking mode unless it already is: each setting is
// a system call, and Asio needs none of its own on a socket set this way.
template <typename Socket>
boost::system::error_code MakeNonBlocking(Socket& socket) {
  boost::system::error_code error;
  if (!socket.non_blocking()) socket.non_blocking(true, error);
  return error;
}

}  // namespace quorvan
