/*
 * Plays the client side of one proxied exchange and turns its outcome into a ProbeResult. Each
 * public probe copies the payload into a coroutine for HTTP CONNECT, SOCKS5 CONNECT or SOCKS5 UDP
 * ASSOCIATE and hands it to RunProbe, which drives it on a private io_context until it ends or the
 * deadline passes. The coroutines throw on an unexpected reply, and RunProbe's completion handler
 * stores the exception's text as the error. The echoed bytes are returned without being compared,
 * so callers must check them against the payload themselves.
 */
#include "proxy_probe.h"

#include <algorithm>
#include <exception>
#include <optional>
#include <stdexcept>
#include <vector>

#include <fmt/format.h>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/read.hpp>
#include <boost/asio/read_until.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/asio/write.hpp>

namespace quorvan::test {
namespace {

namespace asio = boost::asio;
using tcp = asio::ip::tcp;

std::string HexBytes(const std::vector<std::uint8_t>& bytes) {
  std::string text;
  for (const auto byte : bytes) text += fmt::format("{:02x} ", byte);
  return text;
}

// Reads exactly as many bytes as expected, so bytes that follow the reply stay in the socket for
// the next read. A shorter reply does not reach the comparison: the read waits for the rest until
// the peer closes or the deadline passes.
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
  // Only the missing part is read. With a 17-byte payload and 5 bytes already here, the string
  // grows to 17 and the read fills 12 bytes from offset 5. Surplus early bytes are kept, so an
  // overlong echo there shows up as a mismatch.
  const std::size_t have = echoed.size();
  if (have < payload.size()) {
    echoed.resize(payload.size());
    co_await asio::async_read(socket, asio::buffer(echoed.data() + have, payload.size() - have), asio::use_awaitable);
  }
  co_return echoed;
}

// The payload is taken by value so that this coroutine's frame owns the bytes that Echo views
// while it is suspended.
asio::awaitable<std::string> HttpConnectExchange(tcp::endpoint proxy, tcp::endpoint target, std::string payload) {
  tcp::socket socket(co_await asio::this_coro::executor);
  co_await socket.async_connect(proxy, asio::use_awaitable);
  // An IPv6 address needs brackets to set its own colons apart from the one before the port, as in
  // [::1]:8080.
  const std::string authority = target.address().is_v6()
                                    ? fmt::format("[{}]:{}", target.address().to_string(), target.port())
                                    : fmt::format("{}:{}", target.address().to_string(), target.port());
  const std::string request = fmt::format("CONNECT {0} HTTP/1.1\r\nHost: {0}\r\n\r\n", authority);
  co_await asio::async_write(socket, asio::buffer(request), asio::use_awaitable);
  std::string head;
  // The read may run past the blank line. head_size counts only up to and including it, and
  // whatever follows is already tunnel data, which Echo must receive or it would wait for bytes
  // that have been consumed.
  const std::size_t head_size =
      co_await asio::async_read_until(socket, asio::dynamic_buffer(head), "\r\n\r\n", asio::use_awaitable);
  if (!head.starts_with("HTTP/1.1 200 ")) throw std::runtime_error("CONNECT answered with: " + head);
  co_return co_await Echo(socket, payload, head.substr(head_size));
}

// Named here: GCC 12 cannot lower a braced list inside a coroutine.
const std::vector<std::uint8_t> kNoAuthGreeting = {0x05, 0x01, 0x00};  // version 5, one method: no authentication
const std::vector<std::uint8_t> kNoAuthSelected = {0x05, 0x00};
const std::vector<std::uint8_t> kConnectSucceeded = {0x05, 0x00, 0x00,        // version, succeeded, reserved
                                                     0x01, 0,    0,    0, 0,  // BND.ADDR: IPv4 zeros
                                                     0,    0};                // BND.PORT: zero

// ATYP X'01', the four address bytes and the port, as requests and UDP headers carry them.
template <typename Endpoint>
std::vector<std::uint8_t> Ipv4AddressField(const Endpoint& endpoint) {
  // to_v4 throws for an IPv6 endpoint, which ends the probe with an error. The port goes out in
  // network byte order: 8080 is 0x1F90, sent as 0x1F and then 0x90.
  const auto address = endpoint.address().to_v4().to_bytes();
  return {0x01,  // address type: IPv4
          address[0],
          address[1],
          address[2],
          address[3],                                          // address
          static_cast<std::uint8_t>(endpoint.port() >> 8),     // port, high byte
          static_cast<std::uint8_t>(endpoint.port() & 0xFF)};  // port, low byte
}

// Three leading bytes and the seven of the address field make a ten-byte request.
std::vector<std::uint8_t> Socks5Request(std::uint8_t command, const tcp::endpoint& target) {
  std::vector<std::uint8_t> request = {0x05, command, 0x00};  // version, command, reserved
  const auto address = Ipv4AddressField(target);
  request.insert(request.end(), address.begin(), address.end());
  return request;
}

constexpr std::uint8_t kConnect = 0x01;
constexpr std::uint8_t kUdpAssociate = 0x03;

asio::awaitable<std::string> Socks5Exchange(tcp::endpoint proxy, tcp::endpoint target, std::string payload) {
  tcp::socket socket(co_await asio::this_coro::executor);
  co_await socket.async_connect(proxy, asio::use_awaitable);
  co_await asio::async_write(socket, asio::buffer(kNoAuthGreeting), asio::use_awaitable);
  co_await ExpectBytes(socket, kNoAuthSelected, "method selection");
  // The temporary request lives until the whole co_await expression ends, so its buffer stays
  // valid throughout the write.
  co_await asio::async_write(socket, asio::buffer(Socks5Request(kConnect, target)), asio::use_awaitable);
  co_await ExpectBytes(socket, kConnectSucceeded, "CONNECT reply");
  co_return co_await Echo(socket, payload, std::string());
}

asio::awaitable<std::string> Socks5UdpExchange(tcp::endpoint proxy, asio::ip::udp::endpoint target,
                                               std::string payload) {
  // This connection must outlive the datagram exchange, because a SOCKS5 UDP association ends when
  // the TCP connection that requested it closes.
  tcp::socket control(co_await asio::this_coro::executor);
  co_await control.async_connect(proxy, asio::use_awaitable);
  co_await asio::async_write(control, asio::buffer(kNoAuthGreeting), asio::use_awaitable);
  co_await ExpectBytes(control, kNoAuthSelected, "method selection");
  // DST.ADDR and DST.PORT all zeros: the client does not know its address yet.
  co_await asio::async_write(control,
                             asio::buffer(Socks5Request(kUdpAssociate, tcp::endpoint(asio::ip::address_v4(), 0))),
                             asio::use_awaitable);
  // Ten bytes is the length of a reply with an IPv4 address: version, status, reserved, address
  // type, four address bytes and two port bytes. The check below insists on that address type
  // before the bytes are read as IPv4.
  std::vector<std::uint8_t> reply(10);
  co_await asio::async_read(control, asio::buffer(reply), asio::use_awaitable);
  if (reply[0] != 0x05 || reply[1] != 0x00 || reply[3] != 0x01) {
    throw std::runtime_error("UDP ASSOCIATE answered with: " + HexBytes(reply));
  }
  // The relay's port is rebuilt from its high and low bytes: 0x1F and 0x90 give 8080.
  const asio::ip::udp::endpoint relay(asio::ip::address_v4({reply[4], reply[5], reply[6], reply[7]}),
                                      static_cast<std::uint16_t>(reply[8] << 8 | reply[9]));

  asio::ip::udp::socket socket(co_await asio::this_coro::executor, {asio::ip::address_v4::loopback(), 0});
  std::vector<std::uint8_t> datagram = {0x00, 0x00, 0x00};  // reserved, fragment 0
  const auto header_address = Ipv4AddressField(target);
  datagram.insert(datagram.end(), header_address.begin(), header_address.end());
  // The header is ten bytes, three fixed ones plus the address field, and the payload starts right
  // after it.
  const std::size_t header_size = datagram.size();
  datagram.insert(datagram.end(), payload.begin(), payload.end());
  co_await socket.async_send_to(asio::buffer(datagram), relay, asio::use_awaitable);

  // The spare byte exposes an overlong answer. For a 17-byte payload the buffer holds 28 bytes, so
  // one extra byte arrives as an 18th echoed byte instead of being cut off unnoticed.
  std::vector<std::uint8_t> answer(header_size + payload.size() + 1);
  asio::ip::udp::endpoint sender;
  const std::size_t received = co_await socket.async_receive_from(asio::buffer(answer), sender, asio::use_awaitable);
  answer.resize(received);
  const std::vector<std::uint8_t> expected_header(datagram.begin(),
                                                  datagram.begin() + static_cast<std::ptrdiff_t>(header_size));
  // The length is tested first because std::equal reads header_size bytes from the answer, which
  // has been shrunk to what was received.
  if (received < header_size || !std::equal(expected_header.begin(), expected_header.end(), answer.begin())) {
    throw std::runtime_error("UDP answer with an unexpected header: " + HexBytes(answer));
  }
  co_return std::string(answer.begin() + static_cast<std::ptrdiff_t>(header_size), answer.end());
}

ProbeResult RunProbe(asio::awaitable<std::string> exchange, std::chrono::milliseconds timeout) {
  asio::io_context io;
  std::optional<ProbeResult> result;
  asio::co_spawn(io, std::move(exchange), [&result](std::exception_ptr exception, std::string echoed) {
    if (!exception) {
      result = ProbeResult{std::move(echoed), {}};
      return;
    }
    // An exception_ptr gives no access to its exception, so it is rethrown here to reach what().
    try {
      std::rethrow_exception(exception);
    } catch (const std::exception& error) {
      result = ProbeResult{{}, error.what()};
    }
  });
  // Returns as soon as the exchange has finished and no work is left, so the full timeout is spent
  // only on a stalled one. In that case the handler has not run and result is still empty.
  io.run_for(timeout);
  if (!result) return {{}, "no answer within the deadline"};
  return *result;
}

}  // namespace

ProbeResult EchoThroughHttpConnect(tcp::endpoint proxy, tcp::endpoint target, std::string_view payload,
                                   std::chrono::milliseconds timeout) {
  return RunProbe(HttpConnectExchange(proxy, target, std::string(payload)), timeout);
}

ProbeResult EchoUdpThroughSocks5(tcp::endpoint proxy, asio::ip::udp::endpoint target, std::string_view payload,
                                 std::chrono::milliseconds timeout) {
  return RunProbe(Socks5UdpExchange(proxy, target, std::string(payload)), timeout);
}

ProbeResult EchoThroughSocks5(tcp::endpoint proxy, tcp::endpoint target, std::string_view payload,
                              std::chrono::milliseconds timeout) {
  return RunProbe(Socks5Exchange(proxy, target, std::string(payload)), timeout);
}

ProbeResult EchoThroughFront(std::uint32_t source_type, tcp::endpoint proxy, tcp::endpoint target,
                             std::string_view payload) {
  // Both calls leave out the timeout, so the five-second default applies.
  if (source_type == 0) return EchoThroughHttpConnect(proxy, target, payload);
  return EchoThroughSocks5(proxy, target, payload);
}

}  // namespace quorvan::test
