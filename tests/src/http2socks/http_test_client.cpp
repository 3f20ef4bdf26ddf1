#include "http_test_client.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <utility>

#include <boost/asio/buffer.hpp>
#include <boost/asio/read.hpp>
#include <boost/asio/read_until.hpp>
#include <boost/asio/write.hpp>
#include <boost/system/system_error.hpp>

#include "run_with_timeout.h"

namespace quorvan::test {
namespace {

namespace asio = boost::asio;
using boost::system::error_code;
using tcp = asio::ip::tcp;

// 0 when the head names no length. The name may come in any case.
std::size_t ContentLength(std::string_view head) {
  std::string lowered(head);
  std::transform(lowered.begin(), lowered.end(), lowered.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  constexpr std::string_view kName = "\r\ncontent-length:";
  auto at = lowered.find(kName);
  if (at == std::string::npos) return 0;
  std::string_view digits = std::string_view(lowered).substr(lowered.find_first_not_of(' ', at + kName.size()));
  std::size_t length = 0;
  std::from_chars(digits.data(), digits.data() + digits.size(), length);
  return length;
}

}  // namespace

HttpTestClient::HttpTestClient(const tcp::endpoint& front, std::chrono::milliseconds timeout)
    : timeout_(timeout), socket_(io_) {
  if (error_code ec = Run([&](auto done) { socket_.async_connect(front, done); })) {
    throw boost::system::system_error(ec, "connect to the front");
  }
}

template <typename Start>
error_code HttpTestClient::Run(Start start) {
  bool done = false;
  error_code result;
  start([&](error_code ec, auto&&...) {
    result = ec;
    done = true;
  });
  const error_code timeout = RunWithTimeout(io_, timeout_, done, [this] {
    error_code ignored;
    socket_.cancel(ignored);
  });
  return timeout ? timeout : result;
}

error_code HttpTestClient::Write(std::string_view text) {
  return Run([&](auto done) { asio::async_write(socket_, asio::buffer(text), done); });
}

boost::system::result<std::string> HttpTestClient::ReadUntil(std::string_view delimiter) {
  auto buffer = asio::dynamic_buffer(received_);
  std::size_t length = 0;
  const error_code ec = Run([&](auto done) {
    asio::async_read_until(socket_, buffer, delimiter, [&length, done](error_code e, std::size_t n) {
      length = n;
      done(e);
    });
  });
  if (ec) return ec;
  std::string text = received_.substr(0, length);
  received_.erase(0, length);
  return text;
}

boost::system::result<std::string> HttpTestClient::ReadExactly(std::size_t count) {
  if (received_.size() < count) {
    auto buffer = asio::dynamic_buffer(received_);
    const std::size_t missing = count - received_.size();
    if (error_code ec = Run([&](auto done) { asio::async_read(socket_, buffer, asio::transfer_exactly(missing), done); })) {
      return ec;
    }
  }
  std::string text = received_.substr(0, count);
  received_.erase(0, count);
  return text;
}

boost::system::result<std::string> HttpTestClient::ReadResponse() {
  auto head = ReadUntil("\r\n\r\n");
  if (!head) return head.error();
  auto body = ReadExactly(ContentLength(*head));
  if (!body) return body.error();
  return *head + *body;
}

boost::system::result<std::string> HttpTestClient::ReadUntilClosed() {
  auto buffer = asio::dynamic_buffer(received_);
  const error_code ec = Run([&](auto done) { asio::async_read(socket_, buffer, done); });
  if (ec && ec != asio::error::eof && ec != asio::error::connection_reset) return ec;
  return std::exchange(received_, {});
}

error_code HttpTestClient::ShutdownSend() {
  error_code ec;
  socket_.shutdown(tcp::socket::shutdown_send, ec);
  return ec;
}

void HttpTestClient::Close() {
  error_code ignored;
  socket_.close(ignored);
}

}  // namespace quorvan::test
