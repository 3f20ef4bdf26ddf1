#include "proxy_probe.h"

#include <exception>
#include <optional>
#include <stdexcept>
#include <vector>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/read.hpp>
#include <boost/asio/read_until.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/asio/write.hpp>
#include <fmt/format.h>

namespace quorvan::test {
namespace {

namespace asio = boost::asio;
using tcp = asio::ip::tcp;

std::string HexBytes(const std::vector<std::uint8_t>& bytes) {
  std::string text;
  for (const auto byte : bytes) text += fmt::format("{:02x} ", byte);
  return text;
}

asio::awaitable<void> ExpectBytes(tcp::socket& socket, const std::vector<std::uint8_t>& expected,
                                  std::string_view what) {
  std::vector<std::uint8_t> received(expected.size());
  co_await asio::async_read(socket, asio::buffer(received), asio::use_awaitable);
  if (received != expected) {
    throw std::runtime_error(fmt::format("{}: got {}, want {}", what, HexBytes(received), HexBytes(expected)));
  }
}

// `already_read` holds echoed bytes that arrived together with a reply.
asio::awaitable<std::string> Echo(tcp::socket& socket, std::string_view payload, std::string already_read) {
  co_await asio::async_write(socket, asio::buffer(payload), asio::use_awaitable);
  std::string echoed = std::move(already_read);
  const std::size_t have = echoed.size();
  if (have < payload.size()) {
    echoed.resize(payload.size());
    co_await asio::async_read(socket, asio::buffer(echoed.data() + have, payload.size() - have),
                              asio::use_awaitable);
  }
  co_return echoed;
}

asio::awaitable<std::string> HttpConnectExchange(tcp::endpoint proxy, tcp::endpoint target, std::string payload) {
  tcp::socket socket(co_await asio::this_coro::executor);
  co_await socket.async_connect(proxy, asio::use_awaitable);
  const std::string authority = target.address().is_v6()
                                    ? fmt::format("[{}]:{}", target.address().to_string(), target.port())
                                    : fmt::format("{}:{}", target.address().to_string(), target.port());
  const std::string request = fmt::format("CONNECT {0} HTTP/1.1\r\nHost: {0}\r\n\r\n", authority);
  co_await asio::async_write(socket, asio::buffer(request), asio::use_awaitable);
  std::string head;
  const std::size_t head_size = co_await asio::async_read_until(socket, asio::dynamic_buffer(head), "\r\n\r\n",
                                                                 asio::use_awaitable);
  if (!head.starts_with("HTTP/1.1 200 ")) throw std::runtime_error("CONNECT answered with: " + head);
  co_return co_await Echo(socket, payload, head.substr(head_size));
}

// Named here: GCC 12 cannot lower a braced list inside a coroutine.
const std::vector<std::uint8_t> kNoAuthGreeting = {0x05, 0x01, 0x00};  // version 5, one method: no authentication
const std::vector<std::uint8_t> kNoAuthSelected = {0x05, 0x00};
const std::vector<std::uint8_t> kConnectSucceeded = {0x05, 0x00, 0x00,  // version, succeeded, reserved
                                                     0x01, 0, 0, 0, 0,  // BND.ADDR: IPv4 zeros
                                                     0, 0};             // BND.PORT: zero

std::vector<std::uint8_t> Socks5ConnectRequest(const tcp::endpoint& target) {
  const auto address = target.address().to_v4().to_bytes();
  return {0x05, 0x01, 0x00,                                  // version, CONNECT, reserved
          0x01,                                              // address type: IPv4
          address[0], address[1], address[2], address[3],    // destination address
          static_cast<std::uint8_t>(target.port() >> 8),     // destination port, high byte
          static_cast<std::uint8_t>(target.port() & 0xFF)};  // destination port, low byte
}

asio::awaitable<std::string> Socks5Exchange(tcp::endpoint proxy, tcp::endpoint target, std::string payload) {
  tcp::socket socket(co_await asio::this_coro::executor);
  co_await socket.async_connect(proxy, asio::use_awaitable);
  co_await asio::async_write(socket, asio::buffer(kNoAuthGreeting), asio::use_awaitable);
  co_await ExpectBytes(socket, kNoAuthSelected, "method selection");
  co_await asio::async_write(socket, asio::buffer(Socks5ConnectRequest(target)), asio::use_awaitable);
  co_await ExpectBytes(socket, kConnectSucceeded, "CONNECT reply");
  co_return co_await Echo(socket, payload, std::string());
}

ProbeResult RunProbe(asio::awaitable<std::string> exchange, std::chrono::milliseconds timeout) {
  asio::io_context io;
  std::optional<ProbeResult> result;
  asio::co_spawn(io, std::move(exchange), [&result](std::exception_ptr exception, std::string echoed) {
    if (!exception) {
      result = ProbeResult{std::move(echoed), {}};
      return;
    }
    try {
      std::rethrow_exception(exception);
    } catch (const std::exception& error) {
      result = ProbeResult{{}, error.what()};
    }
  });
  io.run_for(timeout);
  if (!result) return {{}, "no answer within the deadline"};
  return *result;
}

}  // namespace

ProbeResult EchoThroughHttpConnect(tcp::endpoint proxy, tcp::endpoint target, std::string_view payload,
                                   std::chrono::milliseconds timeout) {
  return RunProbe(HttpConnectExchange(proxy, target, std::string(payload)), timeout);
}

ProbeResult EchoThroughSocks5(tcp::endpoint proxy, tcp::endpoint target, std::string_view payload,
                              std::chrono::milliseconds timeout) {
  return RunProbe(Socks5Exchange(proxy, target, std::string(payload)), timeout);
}

ProbeResult EchoThroughFront(std::uint32_t source_type, tcp::endpoint proxy, tcp::endpoint target,
                             std::string_view payload) {
  if (source_type == 0) return EchoThroughHttpConnect(proxy, target, payload);
  return EchoThroughSocks5(proxy, target, payload);
}

}  // namespace quorvan::test
