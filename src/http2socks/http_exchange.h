// What one client connection of the HTTP front holds while it serves a
// request: the fixed buffers, the parser of the current request and its target.
#pragma once

#include <array>
#include <cstddef>

#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/core/flat_static_buffer.hpp>
#include <boost/beast/http/buffer_body.hpp>
#include <boost/beast/http/parser.hpp>
#include <boost/system/error_code.hpp>

#include "http2socks/http_request_target.h"

namespace quorvan {

// Twice the parsers' default 8 KiB header limit, so that an over-long head
// ends with the header-limit error rather than a full buffer.
inline constexpr std::size_t kHttpReadBufferSize = 16384;
inline constexpr std::size_t kHttpBodyChunkSize = 8192;

using HttpReadBuffer = boost::beast::flat_static_buffer<kHttpReadBufferSize>;
using RequestParser = boost::beast::http::request_parser<boost::beast::http::buffer_body>;
using ResponseParser = boost::beast::http::response_parser<boost::beast::http::buffer_body>;

// Allocated once per client connection.
struct HttpConnectionBuffers {
  // Bytes read from the client beyond the current parse position: the rest of
  // the request, a pipelined next request, or the first bytes of a tunnel.
  HttpReadBuffer client_read;
  // The response of the current forwarded request.
  HttpReadBuffer upstream_read;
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
};

}  // namespace quorvan
