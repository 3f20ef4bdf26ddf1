#include "socks_test_client.h"

#include <array>

#include <boost/asio/buffer.hpp>
#include <boost/asio/connect.hpp>
#include <boost/asio/read.hpp>
#include <boost/asio/write.hpp>
#include <boost/system/system_error.hpp>

#include "run_with_timeout.h"
#include "single_error_category.h"
#include "socks5/client_messages.h"
#include "socks5/protocol.h"

namespace quorvan::test {
namespace {

namespace asio = boost::asio;
using boost::system::error_code;
using tcp = asio::ip::tcp;

error_code UnexpectedReply() {
  static const SingleErrorCategory category{"quorvan.test.socks_client", "the front answered with unexpected bytes"};
  return category.Error();
}

}  // namespace

Bytes ConnectRequest(const tcp::endpoint& destination) {
  const auto request = socks5::EncodeRequest(socks5::Command::Connect, TargetAddress(destination)).value();
  return Bytes(request.begin(), request.end());
}

SocksTestClient::SocksTestClient(const tcp::endpoint& front, std::chrono::milliseconds timeout)
    : timeout_(timeout), socket_(io_) {
  if (error_code ec = Run([&](auto done) { socket_.async_connect(front, done); })) {
    throw boost::system::system_error(ec, "connect to the front");
  }
}

template <typename Start>
error_code SocksTestClient::Run(Start start) {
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

error_code SocksTestClient::Write(std::span<const std::uint8_t> bytes) {
  return Run([&](auto done) { asio::async_write(socket_, asio::buffer(bytes.data(), bytes.size()), done); });
}

boost::system::result<Bytes> SocksTestClient::ReadExactly(std::size_t count) {
  Bytes bytes(count);
  if (error_code ec = Run([&](auto done) { asio::async_read(socket_, asio::buffer(bytes), done); })) return ec;
  return bytes;
}

boost::system::result<Bytes> SocksTestClient::ReadUntilClosed() {
  Bytes bytes;
  const error_code ec = Run([&](auto done) { asio::async_read(socket_, asio::dynamic_buffer(bytes), done); });
  if (ec && ec != asio::error::eof && ec != asio::error::connection_reset) return ec;
  return bytes;
}

error_code SocksTestClient::ShutdownSend() {
  error_code ec;
  socket_.shutdown(tcp::socket::shutdown_send, ec);
  return ec;
}

void SocksTestClient::Close() {
  error_code ignored;
  socket_.close(ignored);
}

error_code SocksTestClient::Greet() {
  constexpr std::array<std::uint8_t, 3> kGreeting{0x05, 0x01, 0x00};
  if (error_code ec = Write(kGreeting)) return ec;
  auto selection = ReadExactly(2);
  if (!selection) return selection.error();
  if (*selection != Bytes{0x05, 0x00}) return UnexpectedReply();
  return {};
}

boost::system::result<Bytes> SocksTestClient::Request(std::span<const std::uint8_t> request) {
  if (error_code ec = Write(request)) return ec;
  // VER REP RSV ATYP, then the address after its type, then the port.
  auto reply = ReadExactly(4);
  if (!reply) return reply.error();
  std::size_t address_size = 0;
  switch (static_cast<socks5::AddressType>((*reply)[3])) {
    case socks5::AddressType::Ipv4: address_size = 4; break;
    case socks5::AddressType::Ipv6: address_size = 16; break;
    case socks5::AddressType::Domain: {
      auto length = ReadExactly(1);
      if (!length) return length.error();
      reply->push_back((*length)[0]);
      address_size = (*length)[0];
      break;
    }
    default: return UnexpectedReply();
  }
  auto tail = ReadExactly(address_size + 2);
  if (!tail) return tail.error();
  reply->insert(reply->end(), tail->begin(), tail->end());
  return reply;
}

}  // namespace quorvan::test
