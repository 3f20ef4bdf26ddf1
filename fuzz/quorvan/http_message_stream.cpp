// The HTTP front's request streaming: a request head is read from a stream
// that hands out the input in chunks, the message is forwarded into a buffer
// through StreamMessage, and the forwarded bytes must parse to the request a
// parser sees in the input: method, target, the end-to-end header fields in
// order, the body bytes and a chunked body's trailer fields. The first byte sets the body piece size.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <exception>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/beast/core/string.hpp>
#include <boost/beast/http/read.hpp>
#include <boost/beast/http/rfc7230.hpp>
#include <boost/beast/http/string_body.hpp>

#include "fuzz_input.h"
#include "http2socks/http_exchange.h"
#include "http2socks/http_message_stream.h"
#include "input_pieces.h"
#include "memory_streams.h"

namespace {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
using quorvan::fuzz::AddInputPieces;
using quorvan::fuzz::FuzzInput;
using quorvan::fuzz::Require;
using quorvan::test::CollectingWriteStream;
using quorvan::test::PiecewiseReadStream;

struct ParsedRequest {
  http::verb method = http::verb::unknown;
  std::string method_text;
  std::string target;
  std::vector<std::pair<std::string, std::string>> end_to_end_fields;
  std::string body;
  std::vector<std::pair<std::string, std::string>> trailer_fields;
  bool operator==(const ParsedRequest&) const = default;
};

// Connection, the fields it names, and the fixed hop-by-hop set; the rest
// travel end to end.
bool IsHopByHop(const http::fields& fields, std::string_view name) {
  for (std::string_view hop : {"Connection", "Keep-Alive", "Proxy-Connection", "TE", "Transfer-Encoding", "Upgrade"}) {
    if (beast::iequals(name, hop)) return true;
  }
  auto [first, last] = fields.equal_range(http::field::connection);
  for (auto connection = first; connection != last; ++connection) {
    for (const auto& token : http::token_list(connection->value())) {
      if (beast::iequals(name, token)) return true;
    }
  }
  return false;
}

ParsedRequest HeadOf(const http::request<http::string_body>& request) {
  ParsedRequest head{request.method(), std::string(request.method_string()), std::string(request.target()), {}, {}, {}};
  for (const auto& field : request) {
    if (!IsHopByHop(request, field.name_string()))
      head.end_to_end_fields.emplace_back(field.name_string(), field.value());
  }
  return head;
}

using Fields = std::vector<std::pair<std::string, std::string>>;

Fields AllFields(const http::request<http::string_body>& request) {
  Fields fields;
  for (const auto& field : request) fields.emplace_back(field.name_string(), field.value());
  return fields;
}

// The parser adds a chunked body's trailer fields to the head's container
// once the body is done, each behind the last field of its name: what the
// whole message has beyond the `head` fields, ordered by name (a stable
// sort keeps the order among fields of one name).
Fields TrailersOf(const http::request<http::string_body>& request, Fields head) {
  Fields trailers;
  for (auto& field : AllFields(request)) {
    const auto in_head = std::find(head.begin(), head.end(), field);
    if (in_head != head.end()) {
      head.erase(in_head);
    } else {
      trailers.push_back(std::move(field));
    }
  }
  std::stable_sort(trailers.begin(), trailers.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  return trailers;
}

// One whole request parsed from `bytes`, nothing when they do not hold one.
std::optional<ParsedRequest> ParseWhole(std::string_view bytes) {
  http::request_parser<http::string_body> parser;
  parser.body_limit(boost::none);
  boost::system::error_code error;
  std::string_view rest = bytes;
  std::optional<ParsedRequest> parsed;
  Fields head_fields;
  while (!error && !parser.is_done()) {
    std::size_t used = parser.put(asio::buffer(rest.data(), rest.size()), error);
    rest.remove_prefix(used);
    // No progress on all the bytes there are: what is left is all there is.
    if (used == 0 && (!error || error == http::error::need_more)) parser.put_eof(error);
    if (error == http::error::need_more) error = {};
    if (!parsed && parser.is_header_done()) {
      parsed = HeadOf(parser.get());
      head_fields = AllFields(parser.get());
    }
  }
  if (error || !parser.is_done() || !parsed) return std::nullopt;
  parsed->body = parser.get().body();
  parsed->trailer_fields = TrailersOf(parser.get(), std::move(head_fields));
  return parsed;
}

void Print(const char* label, const ParsedRequest& request) {
  std::fprintf(stderr, "%s: %s %s\n", label, request.method_text.c_str(), request.target.c_str());
  for (const auto& [name, value] : request.end_to_end_fields)
    std::fprintf(stderr, "  %s: %s\n", name.c_str(), value.c_str());
  std::fprintf(stderr, "  body (%zu bytes)\n", request.body.size());
  for (const auto& [name, value] : request.trailer_fields)
    std::fprintf(stderr, "  trailer %s: %s\n", name.c_str(), value.c_str());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  FuzzInput input(data, size);
  std::size_t piece_size = input.Byte() % 2 == 0 ? quorvan::kHttpBodyChunkSize : 1 + input.Byte() % 64;
  asio::io_context context;
  PiecewiseReadStream client(context.get_executor());
  AddInputPieces(input, client);
  CollectingWriteStream upstream(context.get_executor());
  auto buffers = std::make_unique<quorvan::HttpConnectionBuffers>();
  quorvan::RequestParser parser;
  parser.body_limit(boost::none);

  std::optional<bool> forwarded;
  auto forward = [&]() -> asio::awaitable<bool> {
    auto [head_error, head_size] =
        co_await http::async_read_header(client, buffers->client_read, parser, quorvan::kAsTuple);
    if (head_error) co_return false;
    auto result = co_await quorvan::StreamMessage(client, buffers->client_read, parser, upstream,
                                                  std::span<char>(buffers->request_chunk).first(piece_size));
    Require(!result.write_error, "a buffer takes every write");
    co_return !result.read_error;
  };
  asio::co_spawn(context, forward(), [&](std::exception_ptr failure, bool done) {
    Require(!failure, "streaming does not throw");
    forwarded = done;
  });
  context.run();
  Require(forwarded.has_value(), "streaming completes");
  if (!*forwarded) return 0;

  const auto& delivered = client.Delivered();
  auto from_client = ParseWhole({reinterpret_cast<const char*>(delivered.data()), delivered.size()});
  Require(from_client.has_value(), "what was forwarded whole is a whole request");
  auto forwarded_request = ParseWhole(upstream.Written());
  Require(forwarded_request.has_value(), "the forwarded bytes are a whole request");
  if (*forwarded_request != *from_client) {
    Print("from the client", *from_client);
    Print("forwarded", *forwarded_request);
  }
  Require(*forwarded_request == *from_client, "the forwarded request is the request received");
  return 0;
}
