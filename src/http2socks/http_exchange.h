// What one client connection of the HTTP front holds while it serves a
// request: the fixed buffers, the parser of the current request and its target.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>

#include <boost/asio/buffer.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/http/buffer_body.hpp>
#include <boost/beast/http/parser.hpp>
#include <boost/system/error_code.hpp>

#include "http2socks/http_head_rules.h"
#include "http2socks/http_local_response.h"
#include "http2socks/http_request_target.h"

namespace quorvan {

inline constexpr std::size_t kHttpBodyChunkSize = 8192;
// Room for a whole head and a body piece behind it, so that an over-long head
// ends with the header-limit error rather than a full buffer. The buffer
// grows only as far as the traffic needs.
inline constexpr std::size_t kHttpReadBufferLimit = 2 * kMaxHeadSize;
// What a buffer holds from the start: a read fills at most the free room of
// the buffer, so an empty one would read (and relay a body) in small pieces.
inline constexpr std::size_t kHttpReadBufferStart = 2 * kHttpBodyChunkSize;

using HttpReadBuffer = boost::beast::flat_buffer;
using RequestParser = boost::beast::http::request_parser<boost::beast::http::buffer_body>;
using ResponseParser = boost::beast::http::response_parser<boost::beast::http::buffer_body>;

// Held while a request is served, and between requests only when the client
// has sent more already; an idle keep-alive connection holds none.
struct HttpConnectionBuffers {
  // `already_read`: what the client sent before the HTTP front took over; it
  // is parsed first.
  explicit HttpConnectionBuffers(std::span<const std::uint8_t> already_read = {}) {
    client_read.reserve(kHttpReadBufferStart);
    upstream_read.reserve(kHttpReadBufferStart);
    client_read.commit(boost::asio::buffer_copy(client_read.prepare(already_read.size()),
                                                boost::asio::buffer(already_read.data(), already_read.size())));
  }

  // Bytes read from the client beyond the current parse position: the rest of
  // the request, a pipelined next request, or the first bytes of a tunnel.
  HttpReadBuffer client_read{kHttpReadBufferLimit};
  // The response of the current forwarded request.
  HttpReadBuffer upstream_read{kHttpReadBufferLimit};
  // One body piece in flight in each direction; a forwarded request's body
  // and its response may stream at the same time.
  std::array<char, kHttpBodyChunkSize> request_chunk;
  std::array<char, kHttpBodyChunkSize> response_chunk;
};

// A request whose head has been parsed and whose body is still to be read
// from the client.
struct ClientRequest {
  RequestParser& parser;
  boost::asio::ip::tcp::socket& client;
  HttpConnectionBuffers& buffers;
  RequestTarget target;
};

// How one request/response exchange left the client connection.
struct ExchangeEnd {
  boost::system::error_code error;
  bool keep_open = false;
  // What the error was about (the target and the cause), for the record.
  std::string detail{};
  // A 101 was relayed: the rest of both connections is a tunnel.
  bool upgraded = false;
  // What the client is told of the error, written after its record so that a
  // stop right after the answer cannot lose the record.
  std::shared_ptr<LocalResponse> answer{};
};

}  // namespace quorvan
