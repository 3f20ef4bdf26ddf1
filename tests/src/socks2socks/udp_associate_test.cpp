// UDP ASSOCIATE through the SOCKS5 front: a client socket of the test, the
// front, and a scripted upstream server with its scripted UDP relay.
#include <array>
#include <chrono>
#include <set>
#include <string>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <boost/asio/error.hpp>
#include <boost/asio/ip/udp.hpp>

#include "base/error_text.h"
#include "base/log.h"
#include "direct_upstream.h"
#include "echo_servers.h"
#include "front_harness.h"
#include "refusing_port.h"
#include "socks2socks/socks2socks.h"
#include "socks5/client_messages.h"
#include "socks_test_client.h"
#include "udp_associate_fixture.h"
#include "udp_test_steps.h"

namespace quorvan::test {
namespace {

namespace asio = boost::asio;
using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using ::testing::IsEmpty;
using tcp = asio::ip::tcp;
using udp = asio::ip::udp;

// One association and one client socket serve all three destinations, so each datagram must be
// handled by its own header. The relay has to receive the query byte for byte, and the client the
// relay's datagram, even in the second case, where a domain name is asked and an IP address
// answers.
TEST_F(UdpAssociateTest, DatagramsCrossBothWaysBehindTheHeaderOfTheRemoteAddress) {
  struct Case {
    TargetAddress destination;
    // The address the upstream relay names as the answer's source.
    TargetAddress remote;
  };
  const auto cases = std::to_array<Case>({
      {Ip("192.0.2.7", 53), Ip("192.0.2.7", 53)},
      {DomainAddress{"dns.example", 53}, Ip("198.51.100.1", 53)},
      {Ip("2001:db8::53", 5353), Ip("2001:db8::53", 5353)},
  });
  FrontHarness front(RunSocksFront, upstream_.Endpoint());
  SocksTestClient client(front.Endpoint());
  udp::endpoint listen;
  ASSERT_NO_FATAL_FAILURE(Associate(client, listen));
  ScriptedUdpRelay client_udp;

  // The traces are compared once, after the loop, so this list grows by two lines per case, query
  // before answer, and ends with six in the order the datagrams passed.
  std::vector<std::string> expected_traces;
  for (std::size_t i = 0; i < cases.size(); ++i) {
    SCOPED_TRACE(i);
    const Bytes query = SocksDatagram(cases[i].destination, BytesOf("query"));
    ASSERT_FALSE(client_udp.SendTo(listen, query));
    auto relayed = relay_.Receive();
    ASSERT_TRUE(relayed) << relayed.error().message();
    EXPECT_EQ(relayed->bytes, query);

    // The source of the relayed query is the front's socket towards the relay, so the answer has
    // to go there and not to the listen address.
    ASSERT_FALSE(relay_.SendTo(relayed->source, SocksDatagram(cases[i].remote, BytesOf("answer"))));
    auto answer = client_udp.Receive();
    ASSERT_TRUE(answer) << answer.error().message();
    EXPECT_EQ(answer->source, listen);
    EXPECT_EQ(answer->bytes, SocksDatagram(cases[i].remote, BytesOf("answer")));

    // The size in the trace counts the payload without the SOCKS header: "query" has 5 bytes,
    // while the whole IPv4 datagram of the first case has 15.
    const std::string client_text = EndpointText(client_udp.Endpoint());
    expected_traces.push_back("[UDP] " + client_text + " -> " + cases[i].destination.ToString() +
                              " incoming packet size 5");
    expected_traces.push_back("[UDP] " + client_text + " <- " + cases[i].remote.ToString() + " feedback to incoming");
  }
  // The listen address is logged once for the association; the six datagrams add nothing at this
  // level.
  EXPECT_THAT(SocksRecords(log::Level::Info), ElementsAre("[UDP] " + EndpointText(listen) + " listen on"));
  EXPECT_THAT(SocksRecords(log::Level::Trace), ElementsAreArray(expected_traces));
}

TEST_F(UdpAssociateTest, ReplyNamesTheAddressTheClientReachedAndAFreshPortWhateverTheRequest) {
  struct Case {
    std::string front_ip;
    Bytes request;
  };
  const auto cases = std::to_array<Case>({
      {"127.0.0.1", kAssociateAnyV4},
      {"127.0.0.3",
       {0x05, 0x03, 0x00,        // VER, CMD udp associate, RSV
        0x01,                    // ATYP IPv4
        0x0a, 0x01, 0x02, 0x03,  // 10.1.2.3
        0x15, 0xb3}},            // port 5555
      {"127.0.0.1",
       {0x05, 0x03, 0x00,                          // VER, CMD udp associate, RSV
        0x03, 0x06, 'x', '.', 't', 'e', 's', 't',  // ATYP domain name "x.test"
        0x00, 0x09}},                              // port 9
  });
  const Bytes expected_upstream_request = kAssociateAnyV4;
  std::set<std::uint16_t> ports;
  for (std::size_t i = 0; i < cases.size(); ++i) {
    SCOPED_TRACE(i);
    const auto front_ip = asio::ip::make_address(cases[i].front_ip);
    // Each case starts a front of its own because the listen address changes; port 0 leaves the
    // choice of the TCP port to the system.
    FrontHarness front(RunSocksFront, upstream_.Endpoint(), tcp::endpoint(front_ip, 0));
    SocksTestClient client(front.Endpoint());
    ASSERT_FALSE(SendAssociationRequest(client, cases[i].request));
    auto upstream_request = ServeUdpAssociate(upstream_, relay_.Endpoint());
    ASSERT_TRUE(upstream_request) << upstream_request.error().message();
    EXPECT_EQ(*upstream_request, expected_upstream_request);

    auto listen = ReadAssociationReply(client);
    ASSERT_TRUE(listen) << listen.error().message();
    EXPECT_EQ(listen->address(), front_ip);
    EXPECT_NE(listen->port(), 0);
    ports.insert(listen->port());
  }
  // The set drops duplicates, so it reaches the size of 3 only if every association got a
  // different UDP port.
  EXPECT_EQ(ports.size(), cases.size());
}

// The last argument of SocksDatagram marks the datagram as a fragment. That is fatal to the
// association, not just a dropped datagram: the TCP connection closes without another byte, and
// one error is logged.
TEST_F(UdpAssociateTest, FragmentedDatagramEndsTheAssociation) {
  FrontHarness front(RunSocksFront, upstream_.Endpoint());
  SocksTestClient client(front.Endpoint());
  udp::endpoint listen;
  ASSERT_NO_FATAL_FAILURE(Associate(client, listen));
  ScriptedUdpRelay client_udp;

  ASSERT_FALSE(client_udp.SendTo(listen, SocksDatagram(Ip("192.0.2.7", 53), BytesOf("part one"), 0x01)));
  EXPECT_EQ(client.ReadUntilClosed().value(), Bytes{});
  // The client may see the close before the error record is in the sink, so the test waits for the
  // record before it compares the list.
  ASSERT_TRUE(sink_.WaitForCount(log::Level::Error, log::kSocksTarget, 1));
  EXPECT_THAT(SocksRecords(log::Level::Error), ElementsAre(UdpRecord("[UDP] packet fragment is not supported")));
}

TEST_F(UdpAssociateTest, SilenceOfTheUpstreamRelayEndsTheAssociationAtTheSilenceLimit) {
  constexpr std::chrono::milliseconds kSilenceLimit{300};
  FrontHarness front(RunSocksFront, upstream_.Endpoint(), {asio::ip::address_v4::loopback(), 0},
                     Deadlines{.udp_relay_silence = kSilenceLimit});
  SocksTestClient client(front.Endpoint());
  udp::endpoint listen;
  ASSERT_NO_FATAL_FAILURE(Associate(client, listen));
  ScriptedUdpRelay client_udp;
  udp::endpoint relay_source;
  // Taken before the datagram that starts the limit, so the bound holds.
  const auto start = std::chrono::steady_clock::now();
  ASSERT_NO_FATAL_FAILURE(RelayOneQuery(client_udp, listen, relay_source));

  EXPECT_EQ(client.ReadUntilClosed().value(), Bytes{});
  const auto elapsed = std::chrono::steady_clock::now() - start;
  EXPECT_GE(elapsed, kSilenceLimit);
  // The run's limit, not the default one.
  EXPECT_LT(elapsed, kUdpRelaySilenceTimeout);
  ASSERT_TRUE(sink_.WaitForCount(log::Level::Error, log::kSocksTarget, 1));
  EXPECT_THAT(SocksRecords(log::Level::Error), ElementsAre(UdpRecord("timed out")));
}

// The TCP connection holds the association open: closing it must close the UDP listener and the
// connection to the upstream as well, and count as a normal end.
TEST_F(UdpAssociateTest, ClosingTheTcpConnectionEndsTheAssociationWithoutError) {
  FrontHarness front(RunSocksFront, upstream_.Endpoint());
  SocksTestClient client(front.Endpoint());
  udp::endpoint listen;
  ASSERT_NO_FATAL_FAILURE(Associate(client, listen));

  client.Close();
  // Waiting for the closing trace also gives the last check its meaning: an empty error list
  // proves little while the front is still shutting down.
  ASSERT_TRUE(sink_.WaitForCount(log::Level::Trace, log::kSocksTarget, 1));
  EXPECT_THAT(SocksRecords(log::Level::Trace), ElementsAre("[UDP] " + EndpointText(listen) + " listener closed"));
  EXPECT_EQ(upstream_.ExpectClosed(), boost::system::error_code{});
  EXPECT_THAT(SocksRecords(log::Level::Error), IsEmpty());
}

// The upstream server itself refused: X'05' would say the target did.
TEST_F(UdpAssociateTest, RefusedUpstreamIsAnsweredWithX01) {
  const RefusingLoopbackPort refusing;
  FrontHarness front(RunSocksFront, refusing.Endpoint());
  SocksTestClient client(front.Endpoint());
  ASSERT_FALSE(SendAssociationRequest(client));
  EXPECT_EQ(client.ReadUntilClosed().value(), Bytes({0x05, 0x01, 0x00, 0x01, 0, 0, 0, 0, 0, 0}));
  ASSERT_TRUE(sink_.WaitForCount(log::Level::Error, log::kSocksTarget, 1));
  EXPECT_THAT(SocksRecords(log::Level::Error),
              ElementsAre("upstream SOCKS5 server " + EndpointText(refusing.Endpoint()) +
                          ": connection refused (UDP ASSOCIATE)"));
}

// One front serves both refusals in turn, which shows that a refused association does not stop it
// from accepting the next client.
TEST_F(UdpAssociateTest, UpstreamRefusalReachesTheClientAsItsReplyCode) {
  // X'07': an upstream without UDP support.
  const auto codes = std::to_array({socks5::ReplyCode::CommandNotSupported, socks5::ReplyCode::NotAllowed});
  FrontHarness front(RunSocksFront, upstream_.Endpoint());
  for (const auto code : codes) {
    SCOPED_TRACE(static_cast<int>(code));
    // Without this, the record of the first code would satisfy the wait of the second, and the
    // exact comparison would find two errors.
    sink_.Clear();
    SocksTestClient client(front.Endpoint());
    ASSERT_FALSE(SendAssociationRequest(client));
    ASSERT_TRUE(ServeUdpAssociate(upstream_, relay_.Endpoint(), code));
    EXPECT_EQ(client.ReadUntilClosed().value(),
              Bytes({0x05, static_cast<std::uint8_t>(code), 0x00, 0x01, 0, 0, 0, 0, 0, 0}));
    EXPECT_FALSE(upstream_.ExpectClosed());
    ASSERT_TRUE(sink_.WaitForCount(log::Level::Error, log::kSocksTarget, 1));
    EXPECT_THAT(SocksRecords(log::Level::Error), ElementsAre(UdpRecord(socks5::ReplyError(code).message())));
  }
}

// The front listens on ::1 throughout, and only the relay changes between ::1 and 127.0.0.1. The
// header inside the datagrams names an IPv6 destination both times, so it must not depend on the
// family of the socket that carries it.
TEST_F(UdpAssociateTest, Ipv6ClientWorksWithAnUpstreamRelayOfEitherFamily) {
  if (!Ipv6LoopbackAvailable()) GTEST_SKIP() << "::1 is not available on this machine";
  // The upstream's request names 0.0.0.0 whatever the client's family; the
  // socket towards the upstream relay takes the family of the relay's address.
  const auto relay_ips =
      std::to_array<asio::ip::address>({asio::ip::address_v6::loopback(), asio::ip::address_v4::loopback()});
  FrontHarness front(RunSocksFront, upstream_.Endpoint(), tcp::endpoint(asio::ip::address_v6::loopback(), 0));
  for (const auto& relay_ip : relay_ips) {
    SCOPED_TRACE(relay_ip.to_string());
    ScriptedUdpRelay relay(udp::endpoint(relay_ip, 0));
    SocksTestClient client(front.Endpoint());
    ASSERT_FALSE(SendAssociationRequest(client));
    auto upstream_request = ServeUdpAssociate(upstream_, relay.Endpoint());
    ASSERT_TRUE(upstream_request) << upstream_request.error().message();
    EXPECT_EQ(*upstream_request, kAssociateAnyV4);
    auto listen = ReadAssociationReply(client);
    ASSERT_TRUE(listen) << listen.error().message();
    EXPECT_EQ(listen->address(), asio::ip::address_v6::loopback());

    ScriptedUdpRelay client_udp(udp::endpoint(asio::ip::address_v6::loopback(), 0));
    const Bytes query = SocksDatagram(Ip("2001:db8::53", 53), BytesOf("query"));
    ASSERT_FALSE(client_udp.SendTo(*listen, query));
    auto relayed = relay.Receive();
    ASSERT_TRUE(relayed) << relayed.error().message();
    EXPECT_EQ(relayed->bytes, query);
    // The source is the front's upstream-facing socket: IPv6 for the relay on ::1, IPv4 for the
    // one on 127.0.0.1.
    EXPECT_EQ(relayed->source.address().is_v6(), relay_ip.is_v6());
    ASSERT_FALSE(relay.SendTo(relayed->source, SocksDatagram(Ip("2001:db8::53", 53), BytesOf("answer"))));
    auto answer = client_udp.Receive();
    ASSERT_TRUE(answer) << answer.error().message();
    EXPECT_EQ(answer->bytes, SocksDatagram(Ip("2001:db8::53", 53), BytesOf("answer")));
  }
}

TEST_F(UdpAssociateTest, LargestIpv4DatagramsCrossWholeBothWays) {
  // 65507 bytes, the most an IPv4 datagram carries, behind a 10-byte header.
  const Bytes query = SocksDatagram(Ip("192.0.2.7", 53), Bytes(65507 - 10, 0x5a));
  const Bytes answer = SocksDatagram(Ip("192.0.2.7", 53), Bytes(65507 - 10, 0xa5));
  FrontHarness front(RunSocksFront, upstream_.Endpoint());
  SocksTestClient client(front.Endpoint());
  udp::endpoint listen;
  ASSERT_NO_FATAL_FAILURE(Associate(client, listen));
  ScriptedUdpRelay client_udp;

  for (int round = 0; round < 2; ++round) {
    SCOPED_TRACE(round);
    ASSERT_FALSE(client_udp.SendTo(listen, query));
    auto relayed = relay_.Receive();
    ASSERT_TRUE(relayed) << relayed.error().message();
    EXPECT_EQ(relayed->bytes, query);
    ASSERT_FALSE(relay_.SendTo(relayed->source, answer));
    auto answered = client_udp.Receive();
    ASSERT_TRUE(answered) << answered.error().message();
    EXPECT_EQ(answered->bytes, answer);
  }
  EXPECT_THAT(SocksRecords(log::Level::Error), IsEmpty());
}

TEST_F(UdpAssociateTest, DatagramTooLongForTheOtherFamilyIsDroppedAndTheAssociationGoesOn) {
  if (!Ipv6LoopbackAvailable()) GTEST_SKIP() << "::1 is not available on this machine";
  // 65527 bytes, the most an IPv6 datagram carries and more than IPv4 does.
  const TargetAddress remote = Ip("192.0.2.7", 53);
  const Bytes too_long = SocksDatagram(remote, Bytes(65527 - 10, 0x5a));
  struct Case {
    asio::ip::address front_ip;
    asio::ip::address relay_ip;
    bool from_client;
  };
  const auto cases = std::to_array<Case>({
      {asio::ip::address_v6::loopback(), asio::ip::address_v4::loopback(), true},
      {asio::ip::address_v4::loopback(), asio::ip::address_v6::loopback(), false},
  });
  for (std::size_t i = 0; i < cases.size(); ++i) {
    SCOPED_TRACE(i);
    sink_.Clear();
    FrontHarness front(RunSocksFront, upstream_.Endpoint(), tcp::endpoint(cases[i].front_ip, 0));
    ScriptedUdpRelay relay(udp::endpoint(cases[i].relay_ip, 0));
    SocksTestClient client(front.Endpoint());
    ASSERT_FALSE(SendAssociationRequest(client));
    ASSERT_TRUE(ServeUdpAssociate(upstream_, relay.Endpoint()));
    auto listen = ReadAssociationReply(client);
    ASSERT_TRUE(listen) << listen.error().message();
    ScriptedUdpRelay client_udp(udp::endpoint(cases[i].front_ip, 0));

    if (cases[i].from_client) {
      ASSERT_FALSE(client_udp.SendTo(*listen, too_long));
    }
    const Bytes query = SocksDatagram(remote, BytesOf("query"));
    ASSERT_FALSE(client_udp.SendTo(*listen, query));
    auto relayed = relay.Receive();
    ASSERT_TRUE(relayed) << relayed.error().message();
    EXPECT_EQ(relayed->bytes, query);

    if (!cases[i].from_client) {
      ASSERT_FALSE(relay.SendTo(relayed->source, too_long));
    }
    const Bytes answer = SocksDatagram(remote, BytesOf("answer"));
    ASSERT_FALSE(relay.SendTo(relayed->source, answer));
    auto answered = client_udp.Receive();
    ASSERT_TRUE(answered) << answered.error().message();
    EXPECT_EQ(answered->bytes, answer);

    const std::string direction = cases[i].from_client ? " -> " : " <- ";
    EXPECT_THAT(SocksRecords(log::Level::Debug),
                ElementsAre("[UDP] " + EndpointText(client_udp.Endpoint()) + direction + remote.ToString() +
                            " dropped: " + ErrorText(make_error_code(asio::error::message_size))));
    EXPECT_THAT(SocksRecords(log::Level::Error), IsEmpty());
  }
}

TEST_F(UdpAssociateTest, FragmentFromTheUpstreamRelayIsDropped) {
  FrontHarness front(RunSocksFront, upstream_.Endpoint());
  SocksTestClient client(front.Endpoint());
  udp::endpoint listen;
  ASSERT_NO_FATAL_FAILURE(Associate(client, listen));
  ScriptedUdpRelay client_udp;
  udp::endpoint relay_source;
  ASSERT_NO_FATAL_FAILURE(RelayOneQuery(client_udp, listen, relay_source));

  ASSERT_FALSE(relay_.SendTo(relay_source, SocksDatagram(Ip("192.0.2.7", 53), BytesOf("part one"), 0x01)));
  ASSERT_FALSE(relay_.SendTo(relay_source, SocksDatagram(Ip("192.0.2.7", 53), BytesOf("whole"))));
  auto answer = client_udp.Receive();
  ASSERT_TRUE(answer) << answer.error().message();
  EXPECT_EQ(answer->bytes, SocksDatagram(Ip("192.0.2.7", 53), BytesOf("whole")));
  EXPECT_THAT(SocksRecords(log::Level::Debug),
              ElementsAre("[UDP] " + EndpointText(relay_.Endpoint()) + " <- 192.0.2.7:53 dropped: fragment 1"));
  EXPECT_THAT(SocksRecords(log::Level::Error), IsEmpty());
}

// No part of the upstream is scripted here, so the request and its reply fit in one call. The
// server echoes, so the answer is the query again, behind a header that names the server as its
// source.
TEST_F(UdpAssociateTest, DnsQueryThroughADirectUpstreamReachesItsServerAndComesBack) {
  UdpEchoServer dns_server;
  const auto upstream = StartDirectUpstream();
  FrontHarness front(RunSocksFront, upstream->Endpoint());
  SocksTestClient client(front.Endpoint());
  auto listen = RequestAssociation(client);
  ASSERT_TRUE(listen) << listen.error().message();

  const TargetAddress dns_address = TargetAddress::FromUdp(dns_server.endpoint());
  auto answer = ExchangeThroughAssociation(*listen, dns_address, kDnsQuery);
  ASSERT_TRUE(answer) << answer.error().message();
  EXPECT_EQ(answer->source, *listen);
  EXPECT_EQ(answer->bytes, SocksDatagram(dns_address, kDnsQuery));
}

}  // namespace
}  // namespace quorvan::test
