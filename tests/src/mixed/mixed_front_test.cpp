// The mixed front over the wire: HTTP and SOCKS5 clients on one port, each
// served by its front with every byte it sent, the first ones included.
#include <array>
#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>

#include <fmt/format.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/udp.hpp>

#include "base/target_address.h"
#include "direct_upstream.h"
#include "echo_servers.h"
#include "front_harness.h"
#include "loopback_client.h"
#include "mixed/mixed_front.h"
#include "recording_sink.h"

namespace quorvan::test {
namespace {

namespace asio = boost::asio;
using asio::ip::tcp;
using asio::ip::udp;
using testing::ElementsAre;
using testing::IsEmpty;

constexpr std::chrono::milliseconds kShortDeadline{300};

// A SOCKS5 request head (version, command, reserved) and an IPv4 address with its port.
std::string SocksIpv4(std::uint8_t command, const asio::ip::address_v4& address, std::uint16_t port) {
  const auto ip = address.to_bytes();
  std::string bytes{'\x05', static_cast<char>(command), '\x00', '\x01'};
  bytes.append(ip.begin(), ip.end());
  bytes += {static_cast<char>(port >> 8), static_cast<char>(port & 0xff)};
  return bytes;
}

class MixedFrontTest : public testing::Test {
 protected:
  explicit MixedFrontTest(Deadlines deadlines = {})
      : front_(RunMixedFront, upstream_->Endpoint(), {asio::ip::address_v4::loopback(), 0}, deadlines) {
    log::SetMaxLevel(log::LevelFilter::Error);
    sink_.Clear();
  }

  std::string SocksConnect() const {
    return SocksIpv4(0x01, echo_.endpoint().address().to_v4(), echo_.endpoint().port());
  }
  std::string HttpConnect() const {
    const std::string target = EndpointText(echo_.endpoint());
    return fmt::format("CONNECT {} HTTP/1.1\r\nHost: {}\r\n\r\n", target, target);
  }

  RecordingSink& sink_ = RecordingSink::Installed();
  TcpEchoServer echo_;
  std::unique_ptr<zeq::DirectSocks5Server> upstream_ = StartDirectUpstream();
  FrontHarness front_;
};

TEST_F(MixedFrontTest, BothProtocolsTunnelThroughTheOnePortWithEveryByteSent) {
  enum class Protocol { Socks5, Http };
  struct Case {
    Protocol protocol;
    std::size_t padding;      // SOCKS5: methods offered beside X'00'; HTTP: the bytes of one more header
    std::size_t payload;      // bytes for the echo, sent right behind the handshake
    std::size_t first_write;  // how much goes in the first write; the rest follows at once
  };
  // A handshake and payload over 1 KiB arrive in one write, so the front's
  // first read cannot take them all: what it read and what it did not must
  // both reach their place.
  const auto cases = std::to_array<Case>({
      {Protocol::Socks5, 0, 4, 1},
      {Protocol::Socks5, 254, 2000, SIZE_MAX},
      {Protocol::Http, 0, 4, 1},
      {Protocol::Http, 3000, 2000, SIZE_MAX},
  });
  for (std::size_t i = 0; i < cases.size(); ++i) {
    SCOPED_TRACE(i);
    const Case& c = cases[i];
    const bool socks = c.protocol == Protocol::Socks5;
    std::string handshake;
    if (socks) {
      handshake = {'\x05', static_cast<char>(c.padding + 1)};
      for (std::size_t method = 0; method < c.padding; ++method) handshake += static_cast<char>(0x80 + method % 0x7f);
      handshake += '\x00';
      handshake += SocksConnect();
    } else {
      handshake = HttpConnect();
      if (c.padding > 0) handshake.insert(handshake.size() - 2, "X-Padding: " + std::string(c.padding, 'p') + "\r\n");
    }
    const std::string payload(c.payload, static_cast<char>('a' + i));
    const std::string sent = handshake + payload;
    const std::size_t first = std::min(c.first_write, sent.size());
    LoopbackClient client(front_.Endpoint());
    ASSERT_FALSE(client.Write(std::string_view(sent).substr(0, first)));
    if (first < sent.size()) {
      ASSERT_FALSE(client.Write(std::string_view(sent).substr(first)));
    }
    if (socks) {
      EXPECT_EQ(client.ReadExactly(2).value(), std::string("\x05\x00", 2));
      EXPECT_EQ(client.ReadExactly(10).value().substr(0, 4), std::string("\x05\x00\x00\x01", 4));
    } else {
      EXPECT_THAT(client.ReadUntil("\r\n\r\n").value(), testing::StartsWith("HTTP/1.1 200 "));
    }
    EXPECT_EQ(client.ReadExactly(payload.size()).value(), payload);
  }
  EXPECT_TRUE(front_.WaitForTasksToEnd());
  EXPECT_THAT(sink_.Messages(log::Level::Error, log::kMixedTarget), IsEmpty());
}

TEST_F(MixedFrontTest, UdpAssociationRelaysThroughTheOnePort) {
  UdpEchoServer udp_echo;
  LoopbackClient control(front_.Endpoint());
  ASSERT_FALSE(control.Write(std::string("\x05\x01\x00", 3) + SocksIpv4(0x03, asio::ip::address_v4::any(), 0)));
  ASSERT_EQ(control.ReadExactly(2).value(), std::string("\x05\x00", 2));
  const std::string reply = control.ReadExactly(10).value();
  ASSERT_EQ(reply.substr(0, 4), std::string("\x05\x00\x00\x01", 4));
  const auto relay_port =
      static_cast<std::uint16_t>(static_cast<std::uint8_t>(reply[8]) << 8 | static_cast<std::uint8_t>(reply[9]));

  asio::io_context io;
  udp::socket socket(io, udp::endpoint(asio::ip::address_v4::loopback(), 0));
  const std::string datagram =
      std::string(2, '\x00') +
      SocksIpv4(0x00, udp_echo.endpoint().address().to_v4(), udp_echo.endpoint().port()).substr(2) + "query";
  socket.send_to(asio::buffer(datagram), udp::endpoint(asio::ip::address_v4::loopback(), relay_port));
  std::array<char, 512> answer{};
  std::string received;
  socket.async_receive(asio::buffer(answer), [&](boost::system::error_code error, std::size_t size) {
    if (!error) received.assign(answer.data(), size);
  });
  io.run_for(std::chrono::seconds(5));
  EXPECT_EQ(received, datagram);
}

class MixedFrontDeadlineTest : public MixedFrontTest {
 protected:
  MixedFrontDeadlineTest()
      : MixedFrontTest(Deadlines{.socks_request = kShortDeadline, .http_request_head = kShortDeadline}) {}
};

TEST_F(MixedFrontDeadlineTest, FirstBytesThatMakeNoRequestGetTheirFrontsAnswerAndOneRecord) {
  struct Case {
    std::string_view sent;
    std::string_view answer;
    std::string_view target;
    std::string_view record;  // behind "... on incoming {peer} error: " where the front names the peer
  };
  const auto cases = std::to_array<Case>({
      {"", "", log::kMixedTarget, "timed out waiting for the client's first byte"},
      {"G", "HTTP/1.1 408 Request Timeout\r\nContent-Length: 0\r\nConnection: close\r\n\r\n", log::kHttpTarget,
       "request head not received in time"},
      {"\x05", "", log::kSocksTarget, "timed out waiting for the client's SOCKS5 greeting and request"},
      // SOCKS4 CONNECT to 127.0.0.1:80.
      {std::string_view("\x04\x01\x00\x50\x7f\x00\x00\x01\x00", 9), "", log::kSocksTarget, "unsupported SOCKS version"},
      // A TLS record where a proxy request belongs.
      {std::string_view("\x16\x03\x01\x00\x05hello", 10),
       "HTTP/1.1 400 Bad Request\r\nContent-Length: 0\r\nConnection: close\r\n\r\n", log::kHttpTarget, "bad method"},
  });
  for (std::size_t i = 0; i < cases.size(); ++i) {
    SCOPED_TRACE(i);
    sink_.Clear();
    LoopbackClient client(front_.Endpoint());
    ASSERT_FALSE(client.Write(cases[i].sent));
    EXPECT_EQ(client.ReadUntilClosed().value(), cases[i].answer);
    ASSERT_TRUE(sink_.WaitForCount(log::Level::Error, cases[i].target, 1));
    const std::string peer = EndpointText(client.LocalEndpoint());
    const std::string expected =
        cases[i].target == log::kSocksTarget
            ? std::string(cases[i].record)
            : fmt::format("{} service on incoming {} error: {}", cases[i].target == log::kHttpTarget ? "http" : "mixed",
                          peer, cases[i].record);
    EXPECT_THAT(sink_.Messages(log::Level::Error, cases[i].target), ElementsAre(expected));
  }
}

TEST_F(MixedFrontTest, ClientThatClosesBeforeSendingLeavesNoRecord) {
  LoopbackClient client(front_.Endpoint());
  ASSERT_FALSE(client.ShutdownSend());
  EXPECT_EQ(client.ReadUntilClosed().value(), "");
  EXPECT_TRUE(front_.WaitForTasksToEnd());
  for (const auto& record : sink_.Records()) EXPECT_NE(record.level, log::Level::Error) << record.message;
}

}  // namespace
}  // namespace quorvan::test
