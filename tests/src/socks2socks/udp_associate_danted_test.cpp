// The front against a real SOCKS5 server as its upstream: Debian's danted.
#include <gtest/gtest.h>

#include <boost/asio/ip/udp.hpp>

#include "danted_process_linux.h"
#include "echo_servers.h"
#include "front_harness.h"
#include "recording_sink.h"
#include "scripted_udp_relay.h"
#include "socks2socks/socks2socks.h"
#include "socks_test_client.h"
#include "udp_associate_fixture.h"
#include "udp_test_steps.h"

namespace quorvan::test {
namespace {

namespace asio = boost::asio;
using tcp = asio::ip::tcp;

// Runs the front against an independent SOCKS5 implementation. Each test gets its own server
// process, held by danted_.
class DantedUpstreamTest : public ::testing::Test {
 protected:
  void SetUp() override {
    RecordingSink::Installed().Clear();
    const auto executable = DantedProcess::FindExecutable();
    // GTEST_SKIP returns from SetUp and keeps the test body from running, so a machine without the
    // program reports a skip, and danted_ is never used while null.
    if (!executable) GTEST_SKIP() << "danted is not installed (Debian package dante-server)";
    auto started = DantedProcess::Start(*executable);
    ASSERT_TRUE(started) << "danted did not start: " << started.error().message();
    danted_ = std::move(*started);
  }

  std::unique_ptr<ServerProcess> danted_;
};

TEST_F(DantedUpstreamTest, DnsQueryRelayedThroughDantedComesBackFromItsServer) {
  UdpEchoServer dns_server;
  FrontHarness front(RunSocksFront, danted_->Endpoint());
  SocksTestClient client(front.Endpoint());
  auto listen = RequestAssociation(client);
  ASSERT_TRUE(listen) << listen.error().message();

  const TargetAddress dns_address = TargetAddress::FromUdp(dns_server.endpoint());
  auto answer = ExchangeThroughAssociation(*listen, dns_address, kDnsQuery);
  // The streamed part is evaluated only when the assertion fails, so the server's log is fetched
  // just for a failing run.
  ASSERT_TRUE(answer) << answer.error().message() << "\ndanted:\n" << danted_->Log();
  // The client must see the answer come from the very endpoint that the association reply named,
  // not from danted's relay or the echo server.
  EXPECT_EQ(answer->source, *listen);
  EXPECT_EQ(answer->bytes, SocksDatagram(dns_address, kDnsQuery));
}

TEST_F(DantedUpstreamTest, ConnectThroughDantedReachesItsDestination) {
  TcpEchoServer echo;
  FrontHarness front(RunSocksFront, danted_->Endpoint());
  SocksTestClient client(front.Endpoint());
  ASSERT_FALSE(client.Greet());
  auto reply = client.Request(ConnectRequest(echo.endpoint()));
  ASSERT_TRUE(reply) << reply.error().message() << "\ndanted:\n" << danted_->Log();
  // Only the reply code is compared, but Request() has read the reply to its end, so its address
  // and port can't mix with the echoed bytes below.
  EXPECT_EQ((*reply)[1], 0x00);

  ASSERT_FALSE(client.Write(BytesOf("echo me")));
  EXPECT_EQ(client.ReadExactly(7).value(), BytesOf("echo me"));
}

}  // namespace
}  // namespace quorvan::test
