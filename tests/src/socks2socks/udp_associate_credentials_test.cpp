// UDP ASSOCIATE through an upstream that requires a username and password:
// the direct server started with a pair, the front configured with s5_username
// and s5_password.
#include <string>

#include <fmt/format.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "base/config.h"
#include "base/log.h"
#include "base/target_address.h"
#include "direct_socks5_server.h"
#include "echo_servers.h"
#include "front_harness.h"
#include "recording_sink.h"
#include "socks2socks/socks2socks.h"
#include "socks_test_client.h"
#include "udp_associate_fixture.h"
#include "udp_test_steps.h"

namespace quorvan::test {
namespace {

namespace asio = boost::asio;
using testing::ElementsAre;

// Derives from the plain gtest fixture because the upstream is a running server that checks the
// pair itself, so no test step has to play its part.
class UdpAssociateCredentialsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    sink_.Clear();
    // Only Error records matter here, so the lower levels are switched off.
    log::SetMaxLevel(log::LevelFilter::Error);
    auto started = zeq::DirectSocks5Server::Start({asio::ip::address_v4::loopback(), 0},
                                                  zeq::DirectCredentials{"udp-user", "udp-pass"});
    // A fatal failure in SetUp makes gtest skip the test body, so the tests can use upstream_
    // without checking it for null.
    ASSERT_TRUE(started) << started.error().message();
    upstream_ = std::move(*started);
  }

  // The username always matches the one given to the server in SetUp; only the password varies, so
  // a refusal can come from nothing else.
  Config FrontConfig(std::string password) const {
    Config config = LoopbackConfig(upstream_->Endpoint());
    config.s5_username = "udp-user";
    config.s5_password = std::move(password);
    return config;
  }

  RecordingSink& sink_ = RecordingSink::Installed();
  std::unique_ptr<zeq::DirectSocks5Server> upstream_;
};

TEST_F(UdpAssociateCredentialsTest, RightPairRelaysTheDatagramBothWays) {
  UdpEchoServer echo;
  // Declared after the echo server and before the client, so at the end of the test the client
  // goes first, then the front, then the echo server; upstream_ outlives them all as a fixture
  // member.
  FrontHarness front(RunSocksFront, FrontConfig("udp-pass"));
  SocksTestClient client(front.Endpoint());
  auto listen = RequestAssociation(client);
  ASSERT_TRUE(listen) << listen.error().message();

  const TargetAddress destination = TargetAddress::FromUdp(echo.endpoint());
  auto answer = ExchangeThroughAssociation(*listen, destination, kDnsQuery);
  ASSERT_TRUE(answer) << answer.error().message();
  // The answer's header names the echo server as the sender, which is the address the query was
  // sent to, so the whole datagram equals the one that went out.
  EXPECT_EQ(answer->bytes, SocksDatagram(destination, kDnsQuery));
}

TEST_F(UdpAssociateCredentialsTest, WrongPairIsAnsweredGeneralFailureWithARecordNamingTheUpstream) {
  FrontHarness front(RunSocksFront, FrontConfig("wrong"));
  SocksTestClient client(front.Endpoint());
  ASSERT_FALSE(client.Greet());
  auto reply = client.Request(kAssociateAnyV4);
  ASSERT_TRUE(reply) << reply.error().message();
  EXPECT_EQ((*reply)[1], 0x01);  // REP: general SOCKS server failure
  EXPECT_EQ(client.ReadUntilClosed().value(), Bytes{});

  ASSERT_TRUE(sink_.WaitForCount(log::Level::Error, log::kSocksTarget, 1));
  EXPECT_THAT(sink_.Messages(log::Level::Error, log::kSocksTarget),
              ElementsAre(fmt::format("upstream SOCKS5 server {}: upstream SOCKS5 server refused the "
                                      "username/password (UDP ASSOCIATE)",
                                      EndpointText(upstream_->Endpoint()))));
}

}  // namespace
}  // namespace quorvan::test
