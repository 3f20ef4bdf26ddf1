// A raw TCP client of the HTTP front for tests, driven from the test thread,
// that speaks in text. Every blocking call gives up after the time-out given
// to the constructor.
#pragma once

#include <chrono>
#include <cstddef>
#include <string>
#include <string_view>

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/system/error_code.hpp>
#include <boost/system/result.hpp>

namespace quorvan::test {

class HttpTestClient {
 public:
  // Connects to `front`; throws boost::system::system_error when it cannot.
  explicit HttpTestClient(const boost::asio::ip::tcp::endpoint& front,
                          std::chrono::milliseconds timeout = std::chrono::seconds(5));

  boost::system::error_code Write(std::string_view text);
  // Up to and including the delimiter; what arrived behind it is kept for the
  // next read.
  boost::system::result<std::string> ReadUntil(std::string_view delimiter);
  boost::system::result<std::string> ReadExactly(std::size_t count);
  // A response head, then as many body bytes as its Content-Length names.
  boost::system::result<std::string> ReadResponse();
  // Everything up to the front's end of stream (or reset).
  boost::system::result<std::string> ReadUntilClosed();
  boost::system::error_code ShutdownSend();
  void Close();

  boost::asio::ip::tcp::endpoint LocalEndpoint() const { return socket_.local_endpoint(); }

 private:
  template <typename Start>
  boost::system::error_code Run(Start start);

  std::chrono::milliseconds timeout_;
  boost::asio::io_context io_;
  boost::asio::ip::tcp::socket socket_;
  std::string received_;
};

}  // namespace quorvan::test
