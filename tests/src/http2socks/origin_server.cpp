/*
 * Serves HTTP on a loopback socket with coroutines that run on the server's own loop: one accepts,
 * and one per connection reads a request, asks the handler for the response, records the request
 * and writes the answer. A connection ends on a read or write error or after a response that is
 * not keep-alive. The recorded requests are shared with the test's thread, so both sides take the
 * mutex.
 */
#include "origin_server.h"

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/http/read.hpp>
#include <boost/beast/http/write.hpp>

#include "base/as_tuple.h"

namespace quorvan::test {
namespace {

namespace asio = boost::asio;
namespace http = boost::beast::http;
using tcp = asio::ip::tcp;

OriginRequest Describe(const http::request<http::string_body>& request) {
  OriginRequest described{
      std::string(request.method_string()), std::string(request.target()), {}, request.chunked(), request.body()};
  for (const auto& header : request) {
    described.headers.emplace_back(std::string(header.name_string()), std::string(header.value()));
  }
  return described;
}

}  // namespace

OriginServer::OriginServer(Handler handler) : handler_(std::move(handler)) {
  tcp::acceptor acceptor(loop_.Context(), tcp::endpoint{asio::ip::address_v4::loopback(), 0});
  // The acceptor is already listening here, so the endpoint is known and clients can connect as
  // soon as the constructor returns, even before the accept coroutine first runs.
  endpoint_ = acceptor.local_endpoint();
  asio::co_spawn(loop_.Context(), AcceptLoop(std::move(acceptor)), asio::detached);
}

// The coroutines use the handler, the mutex and the request list through this object, so the loop
// is stopped before those members go.
OriginServer::~OriginServer() { loop_.Stop(); }

asio::awaitable<void> OriginServer::AcceptLoop(tcp::acceptor acceptor) {
  for (;;) {
    auto [error, connection] = co_await acceptor.async_accept(kAsTuple);
    if (error) co_return;
    asio::co_spawn(acceptor.get_executor(), Serve(std::move(connection)), asio::detached);
  }
}

asio::awaitable<void> OriginServer::Serve(tcp::socket connection) {
  // The buffer outlives each request because a read may take in bytes of the next one. The parser
  // serves a single message and is made anew.
  boost::beast::flat_buffer buffer;
  for (;;) {
    http::request_parser<http::string_body> parser;
    parser.body_limit(boost::none);
    auto [read_error, read] = co_await http::async_read(connection, buffer, parser, kAsTuple);
    if (read_error) co_return;
    OriginRequest request = Describe(parser.get());
    OriginResponse response = handler_(request);
    {
      // Recording comes before the write, so a client that has received its response will find its
      // request in Requests().
      std::lock_guard lock(mutex_);
      requests_.push_back(std::move(request));
    }
    auto [write_error, written] = co_await http::async_write(connection, response, kAsTuple);
    if (write_error || !response.keep_alive()) co_return;
  }
}

std::vector<OriginRequest> OriginServer::Requests() const {
  std::lock_guard lock(mutex_);
  return requests_;
}

OriginResponse MakeOriginResponse(std::string body) {
  OriginResponse response{http::status::ok, 11, std::move(body)};
  response.prepare_payload();
  return response;
}

}  // namespace quorvan::test
