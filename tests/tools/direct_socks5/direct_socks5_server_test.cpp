#include "direct_socks5_server.h"

#include <memory>
#include <numeric>
#include <optional>
#include <string>

#include <gtest/gtest.h>
#include <boost/asio/experimental/awaitable_operators.hpp>
#include <boost/asio/read.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/write.hpp>

#include "base/as_tuple.h"
#include "bytes.h"
#include "echo_servers.h"
#include "refusing_port.h"
#include "scripted_udp_relay.h"
#include "socks5/client_messages.h"
#include "spawn.h"
#include "upstream/upstream_connector.h"

namespace quorvan::test {
namespace {

namespace asio = boost::asio;
using namespace asio::experimental::awaitable_operators;
using boost::system::error_code;
using tcp = asio::ip::tcp;
using udp = asio::ip::udp;

Bytes Pattern(std::size_t size) {
  Bytes bytes(size);
  std::iota(bytes.begin(), bytes.end(), std::uint8_t{0});
  return bytes;
}

asio::awaitable<error_code> SendAllThenEnd(UpstreamStream& stream, const Bytes& bytes) {
  auto [write_error, written] = co_await asio::async_write(stream, asio::buffer(bytes), kAsTuple);
  if (write_error) co_return write_error;
  error_code ec;
  stream.next_layer().shutdown(tcp::socket::shutdown_send, ec);
  co_return ec;
}

asio::awaitable<Bytes> ReceiveUntilEnd(UpstreamStream& stream) {
  Bytes bytes;
  co_await asio::async_read(stream, asio::dynamic_buffer(bytes), kAsTuple);
  co_return bytes;
}

// Through the server to `destination` and back from the echo server, both
// directions at once so that the payload may exceed every buffer on the way.
asio::awaitable<boost::system::result<Bytes>> EchoThrough(tcp::endpoint server, TargetAddress destination,
                                                          Bytes payload) {
  auto stream = co_await ConnectThroughUpstream(UpstreamDeadlines{}, server, destination);
  if (!stream) co_return stream.error();
  auto [sent, received] = co_await (SendAllThenEnd(**stream, payload) && ReceiveUntilEnd(**stream));
  if (sent) co_return sent;
  co_return received;
}

struct Handshake {
  // The association lives as long as its control connection.
  std::unique_ptr<UpstreamStream> control;
  socks5::Reply reply;
};

// The client handshake: greeting, `command` for `destination`, the reply.
asio::awaitable<boost::system::result<Handshake>> Request(
    tcp::endpoint server, socks5::Command command, TargetAddress destination,
    std::optional<UpstreamCredentials> credentials = std::nullopt) {
  auto executor = co_await asio::this_coro::executor;
  auto control = std::make_unique<UpstreamStream>(executor, kUpstreamBufferSize);
  if (auto [ec] = co_await control->next_layer().async_connect(server, kAsTuple); ec) co_return ec;
  auto reply = co_await NegotiateWithUpstream(*control, command, destination, credentials);
  if (!reply) co_return reply.error();
  co_return Handshake{std::move(control), std::move(*reply)};
}

class DirectSocks5ServerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    auto started = zeq::DirectSocks5Server::Start({asio::ip::address_v4::loopback(), 0});
    ASSERT_TRUE(started) << started.error().message();
    server_ = std::move(*started);
  }

  tcp::endpoint TcpEcho() const { return tcp_echo_.endpoint(); }
  DomainAddress TcpEchoByName() const { return {"localhost", tcp_echo_.endpoint().port()}; }

  TcpEchoServer tcp_echo_;
  UdpEchoServer udp_echo_;
  std::unique_ptr<zeq::DirectSocks5Server> server_;
  LoopThread loop_;
};

TEST_F(DirectSocks5ServerTest, ConnectRelaysToTheDestinationAndBack) {
  const auto destinations = std::to_array<TargetAddress>({TcpEcho(), TcpEchoByName()});
  const Bytes payload = Pattern(1 << 20);
  for (std::size_t i = 0; i < destinations.size(); ++i) {
    SCOPED_TRACE(i);
    auto echoed = Spawn(loop_, EchoThrough(server_->Endpoint(), destinations[i], payload));
    ASSERT_TRUE(ReadyPromptly(echoed));
    const auto result = echoed.get();
    ASSERT_TRUE(result) << result.error().message();
    EXPECT_TRUE(*result == payload) << "echoed " << result->size() << " of " << payload.size() << " bytes";
  }
}

// Started with a pair, the server requires it for every command.
TEST(DirectSocks5ServerCredentialsTest, EveryCommandNeedsTheRightPair) {
  // The longest pair is a request of 513 bytes, more than one read buffer holds.
  const std::string username(255, 'u');
  const std::string password(255, 'p');
  auto started =
      zeq::DirectSocks5Server::Start({asio::ip::address_v4::loopback(), 0}, zeq::DirectCredentials{username, password});
  ASSERT_TRUE(started) << started.error().message();
  const TcpEchoServer tcp_echo;
  LoopThread loop;
  struct Case {
    const char* name;
    std::optional<UpstreamCredentials> credentials;
    error_code expected;
  };
  const auto cases = std::to_array<Case>({
      {"right pair, the longest one", UpstreamCredentials{username, password}, {}},
      {"wrong password", UpstreamCredentials{username, password.substr(1)}, socks5::Error::CredentialsRefused},
      {"wrong username", UpstreamCredentials{username.substr(1), password}, socks5::Error::CredentialsRefused},
      {"no credentials offered", std::nullopt, socks5::Error::CredentialsRequired},
  });
  for (const auto command : {socks5::Command::Connect, socks5::Command::UdpAssociate}) {
    for (std::size_t i = 0; i < cases.size(); ++i) {
      SCOPED_TRACE(testing::Message() << "command " << static_cast<int>(command) << ", " << cases[i].name);
      const TargetAddress destination =
          command == socks5::Command::Connect ? tcp_echo.endpoint() : tcp::endpoint(asio::ip::address_v4::any(), 0);
      auto handshake = Spawn(loop, Request((*started)->Endpoint(), command, destination, cases[i].credentials));
      ASSERT_TRUE(ReadyPromptly(handshake));
      const auto result = handshake.get();
      EXPECT_EQ(result ? error_code{} : result.error(), cases[i].expected);
    }
  }
}

TEST_F(DirectSocks5ServerTest, StopClosesOpenConnections) {
  auto connected = Spawn(loop_, ConnectThroughUpstream(UpstreamDeadlines{}, server_->Endpoint(), TcpEcho()));
  ASSERT_TRUE(ReadyPromptly(connected));
  auto stream = connected.get();
  ASSERT_TRUE(stream) << stream.error().message();
  server_->Stop();
  auto rest = Spawn(loop_, ReceiveUntilEnd(**stream));
  ASSERT_TRUE(ReadyPromptly(rest));
  EXPECT_EQ(rest.get(), Bytes{});
}

TEST_F(DirectSocks5ServerTest, UnreachableOrUnsupportedRequestsGetTheirReplyCode) {
  const RefusingLoopbackPort refusing;
  const tcp::endpoint closed_port = refusing.Endpoint();
  struct Case {
    socks5::Command command;
    TargetAddress destination;
    socks5::ReplyCode refusal;
  };
  const auto cases = std::to_array<Case>({
      {socks5::Command::Connect, closed_port, socks5::ReplyCode::ConnectionRefused},
      {socks5::Command::Bind, TcpEcho(), socks5::ReplyCode::CommandNotSupported},
  });
  for (std::size_t i = 0; i < cases.size(); ++i) {
    SCOPED_TRACE(i);
    auto handshake = Spawn(loop_, Request(server_->Endpoint(), cases[i].command, cases[i].destination));
    ASSERT_TRUE(ReadyPromptly(handshake));
    const auto result = handshake.get();
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error(), socks5::ReplyError(cases[i].refusal));
  }
}

TEST_F(DirectSocks5ServerTest, UdpAssociateRelaysDatagramsBothWays) {
  const auto destinations = std::to_array<TargetAddress>(
      {TargetAddress::FromUdp(udp_echo_.endpoint()), DomainAddress{"localhost", udp_echo_.endpoint().port()}});
  for (std::size_t i = 0; i < destinations.size(); ++i) {
    SCOPED_TRACE(i);
    auto handshake = Spawn(loop_, Request(server_->Endpoint(), socks5::Command::UdpAssociate,
                                          tcp::endpoint(asio::ip::address_v4::any(), 0)));
    ASSERT_TRUE(ReadyPromptly(handshake));
    auto associated = handshake.get();
    ASSERT_TRUE(associated) << associated.error().message();
    ASSERT_FALSE(associated->reply.bound.IsDomain());
    const tcp::endpoint relay = associated->reply.bound.Endpoint();
    EXPECT_EQ(relay.address(), asio::ip::address_v4::loopback());

    ScriptedUdpRelay client;
    const Bytes payload = {'p', 'i', 'n', 'g'};
    const auto datagram = BuildUdpDatagram(destinations[i], payload);
    ASSERT_TRUE(datagram);
    ASSERT_FALSE(client.SendTo({relay.address(), relay.port()}, *datagram));
    const auto answer = client.Receive();
    ASSERT_TRUE(answer) << answer.error().message();
    EXPECT_EQ(answer->source, udp::endpoint(relay.address(), relay.port()));
    const auto parsed = ParseUdpDatagram(answer->bytes);
    ASSERT_TRUE(parsed) << parsed.error().message();
    EXPECT_EQ(parsed->header.destination, TargetAddress::FromUdp(udp_echo_.endpoint()));
    EXPECT_EQ(parsed->payload, payload);
  }
}

}  // namespace
}  // namespace quorvan::test
