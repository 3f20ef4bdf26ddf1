/*
 * Sets up UDP associations with one thread playing client, upstream and relay in turn. Associate
 * must come first: it yields the endpoint that RelayOneQuery sends to, and that call in turn
 * yields the source a relay answer has to be addressed to.
 */
#include "udp_associate_fixture.h"

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>

#include "udp_test_steps.h"

namespace quorvan::test {

namespace asio = boost::asio;
using tcp = asio::ip::tcp;
using udp = asio::ip::udp;

TargetAddress Ip(std::string_view address, std::uint16_t port) {
  return TargetAddress(tcp::endpoint(asio::ip::make_address(address), port));
}

Bytes SocksDatagram(const TargetAddress& address, const Bytes& payload, std::uint8_t fragment) {
  return BuildUdpDatagram(address, payload, fragment).value();
}

// Port 0 lets the system pick a free port, so a port in use can't be mistaken for missing IPv6.
bool Ipv6LoopbackAvailable() {
  asio::io_context io;
  boost::system::error_code error;
  tcp::acceptor probe(io);
  probe.open(tcp::v6(), error);
  if (!error) probe.bind(tcp::endpoint(asio::ip::address_v6::loopback(), 0), error);
  return !error;
}

// Sending and reading are separate steps because the upstream has to be served in between. The
// endpoint is an out parameter since ASSERT macros need a void function.
void UdpAssociateTest::Associate(SocksTestClient& client, udp::endpoint& listen) {
  ASSERT_FALSE(SendAssociationRequest(client));
  auto served = ServeUdpAssociate(upstream_, relay_.Endpoint());
  ASSERT_TRUE(served) << served.error().message();
  auto requested = ReadAssociationReply(client);
  ASSERT_TRUE(requested) << requested.error().message();
  listen = *requested;
}

std::string UdpAssociateTest::UdpRecord(const std::string& cause) const {
  return cause + " (UDP ASSOCIATE through upstream " + EndpointText(upstream_.Endpoint()) + ")";
}

void UdpAssociateTest::RelayOneQuery(ScriptedUdpRelay& client_udp, const udp::endpoint& listen,
                                     udp::endpoint& relay_source) {
  const Bytes query = SocksDatagram(Ip("192.0.2.7", 53), BytesOf("query"));
  ASSERT_FALSE(client_udp.SendTo(listen, query));
  auto relayed = relay_.Receive();
  ASSERT_TRUE(relayed) << relayed.error().message();
  // The datagram must arrive unchanged, SOCKS5 header included.
  ASSERT_EQ(relayed->bytes, query);
  relay_source = relayed->source;
}

}  // namespace quorvan::test
