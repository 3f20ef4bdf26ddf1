/*
 * Speaks the client side of SOCKS5 over a LoopbackClient, turning its text into Bytes and back.
 * Failures come back as error codes, so the calling test decides what is fatal. The steps share
 * one stream and must follow the protocol's order: Greet, then Request, then plain reads and
 * writes.
 */
#include "socks_test_client.h"

#include <array>

#include <boost/system/system_error.hpp>

#include "base/single_error_category.h"
#include "socks5/client_messages.h"
#include "socks5/protocol.h"

namespace quorvan::test {
namespace {

namespace asio = boost::asio;
using boost::system::error_code;
using tcp = asio::ip::tcp;

// An error_code refers to its category by address, so the category is static and outlives the
// codes returned here.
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
    : client_(front, timeout) {}

error_code SocksTestClient::Write(std::span<const std::uint8_t> bytes) {
  return client_.Write(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
}

boost::system::result<Bytes> SocksTestClient::ReadExactly(std::size_t count) {
  auto text = client_.ReadExactly(count);
  if (!text) return text.error();
  return BytesOf(*text);
}

boost::system::result<Bytes> SocksTestClient::ReadUntilClosed() {
  auto text = client_.ReadUntilClosed();
  if (!text) return text.error();
  return BytesOf(*text);
}

error_code SocksTestClient::ShutdownSend() { return client_.ShutdownSend(); }

void SocksTestClient::Close() { client_.Close(); }

error_code SocksTestClient::Greet() {
  constexpr std::array<std::uint8_t, 3> kGreeting{0x05, 0x01, 0x00};
  if (error_code ec = Write(kGreeting)) return ec;
  auto selection = ReadExactly(2);
  if (!selection) return selection.error();
  // Any other selection is an error, including a refusal such as 05 ff.
  if (*selection != Bytes{0x05, 0x00}) return UnexpectedReply();
  return {};
}

boost::system::result<Bytes> SocksTestClient::Request(std::span<const std::uint8_t> request) {
  if (error_code ec = Write(request)) return ec;
  return ReadReply();
}

// The length is known only after the type, and for a name only after its length byte, so the reply
// is read in pieces. IPv4 takes 4 + 6 = 10 bytes; a 12-byte name takes 4 + 1 + 14 = 19. Reading
// exactly that much leaves relayed data in the stream.
boost::system::result<Bytes> SocksTestClient::ReadReply() {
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
      // The length byte is kept, so the result is the reply exactly as it was sent.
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
