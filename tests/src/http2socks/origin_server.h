// A small origin HTTP/1.1 server on loopback for the forwarding tests: it
// reads whole requests, keeps what it received and answers each one with
// what the handler builds, keeping the connection open between requests.
#pragma once

#include <functional>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include <boost/asio/awaitable.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/http/message.hpp>
#include <boost/beast/http/string_body.hpp>

#include "loop_thread.h"

namespace quorvan::test {

struct OriginRequest {
  std::string method;
  std::string target;
  // In received order and case.
  std::vector<std::pair<std::string, std::string>> headers;
  bool chunked = false;
  std::string body;
};

using OriginResponse = boost::beast::http::response<boost::beast::http::string_body>;

class OriginServer {
 public:
  using Handler = std::function<OriginResponse(const OriginRequest&)>;

  // Listens on a system-chosen loopback port; throws
  // boost::system::system_error when it cannot.
  explicit OriginServer(Handler handler);
  ~OriginServer();

  OriginServer(const OriginServer&) = delete;
  OriginServer& operator=(const OriginServer&) = delete;

  boost::asio::ip::tcp::endpoint Endpoint() const { return endpoint_; }
  std::vector<OriginRequest> Requests() const;

 private:
  boost::asio::awaitable<void> AcceptLoop(boost::asio::ip::tcp::acceptor acceptor);
  boost::asio::awaitable<void> Serve(boost::asio::ip::tcp::socket connection);

  Handler handler_;
  mutable std::mutex mutex_;
  std::vector<OriginRequest> requests_;
  LoopThread loop_;
  boost::asio::ip::tcp::endpoint endpoint_;
};

// A 200 with the given body and its Content-Length.
OriginResponse MakeOriginResponse(std::string body);

}  // namespace quorvan::test
