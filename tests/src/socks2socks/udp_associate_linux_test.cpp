// UDP ASSOCIATE cases that only Linux lets a test set up: a second source
// address on loopback (Wine binds 127.0.0.2 as the unspecified address), and
// a look at the front's upstream-facing socket through /proc.
#include <array>
#include <chrono>
#include <optional>
#include <thread>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/ip/udp.hpp>

#include "base/log.h"
#include "front_harness.h"
#include "socks2socks/socks2socks.h"
#include "socks_test_client.h"
#include "udp_associate_fixture.h"
#include "udp_test_steps.h"
#include "udp_upstream_socket_linux.h"

namespace quorvan::test {
namespace {

namespace asio = boost::asio;
using ::testing::ElementsAre;
using ::testing::IsEmpty;
using tcp = asio::ip::tcp;
using udp = asio::ip::udp;

TEST_F(UdpAssociateTest, DatagramFromAnotherHostIsNotRelayed) {
  FrontHarness front(RunSocksFront, upstream_.Endpoint());
  SocksTestClient client(front.Endpoint());
  udp::endpoint listen;
  ASSERT_NO_FATAL_FAILURE(Associate(client, listen));
  ScriptedUdpRelay intruder(udp::endpoint(asio::ip::make_address("127.0.0.2"), 0));
  ScriptedUdpRelay client_udp;

  ASSERT_FALSE(intruder.SendTo(listen, SocksDatagram(Ip("192.0.2.7", 53), BytesOf("intruder"))));
  ASSERT_FALSE(client_udp.SendTo(listen, SocksDatagram(Ip("192.0.2.7", 53), BytesOf("client"))));
  auto relayed = relay_.Receive();
  ASSERT_TRUE(relayed) << relayed.error().message();
  EXPECT_EQ(relayed->bytes, SocksDatagram(Ip("192.0.2.7", 53), BytesOf("client")));

  // The intruder did not become the client address either.
  ASSERT_FALSE(relay_.SendTo(relayed->source, SocksDatagram(Ip("192.0.2.7", 53), BytesOf("answer"))));
  auto answer = client_udp.Receive();
  ASSERT_TRUE(answer) << answer.error().message();
  EXPECT_EQ(answer->bytes, SocksDatagram(Ip("192.0.2.7", 53), BytesOf("answer")));
  EXPECT_THAT(SocksRecords(log::Level::Error), IsEmpty());
}

TEST_F(UdpAssociateTest, UnspecifiedRelayAddressMeansTheUpstreamServersAddress) {
  // Away from 127.0.0.1, where the unspecified address would lead.
  const auto server_ip = asio::ip::make_address("127.0.0.2");
  const auto unspecified = std::to_array<asio::ip::address>({asio::ip::address_v4::any(), asio::ip::address_v6::any()});
  ScriptedUpstream upstream(tcp::endpoint(server_ip, 0));
  ScriptedUdpRelay relay(udp::endpoint(server_ip, 0));
  FrontHarness front(RunSocksFront, upstream.Endpoint());
  for (const auto& bound : unspecified) {
    SCOPED_TRACE(bound.to_string());
    SocksTestClient client(front.Endpoint());
    ASSERT_FALSE(SendAssociationRequest(client));
    ASSERT_TRUE(ServeUdpAssociate(upstream, udp::endpoint(bound, relay.Endpoint().port())));
    auto listen = ReadAssociationReply(client);
    ASSERT_TRUE(listen) << listen.error().message();

    ScriptedUdpRelay client_udp;
    const Bytes query = SocksDatagram(Ip("192.0.2.7", 53), BytesOf("query"));
    ASSERT_FALSE(client_udp.SendTo(*listen, query));
    auto relayed = relay.Receive();
    ASSERT_TRUE(relayed) << relayed.error().message();
    EXPECT_EQ(relayed->bytes, query);
  }
  EXPECT_THAT(SocksRecords(log::Level::Error), IsEmpty());
}

TEST_F(UdpAssociateTest, RelayDatagramBeforeAnyClientDatagramEndsTheAssociation) {
  FrontHarness front(RunSocksFront, upstream_.Endpoint());
  SocksTestClient client(front.Endpoint());
  udp::endpoint listen;
  ASSERT_NO_FATAL_FAILURE(Associate(client, listen));

  // The front connects its socket right after reading the reply.
  std::optional<unsigned short> port;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  while (!(port = FindUdpSocketConnectedTo(relay_.Endpoint())) && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  ASSERT_TRUE(port) << "no UDP socket connected to the relay";

  ASSERT_FALSE(relay_.SendTo(udp::endpoint(asio::ip::address_v4::loopback(), *port),
                             SocksDatagram(Ip("192.0.2.7", 53), BytesOf("early"))));
  EXPECT_EQ(client.ReadUntilClosed().value(), Bytes{});
  ASSERT_TRUE(sink_.WaitForCount(log::Level::Error, log::kSocksTarget, 1));
  EXPECT_THAT(SocksRecords(log::Level::Error), ElementsAre(UdpRecord("incoming address not set")));
}

}  // namespace
}  // namespace quorvan::test
