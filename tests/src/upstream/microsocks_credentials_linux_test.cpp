// Both fronts against a real SOCKS5 server that requires a username and
// password: Debian's microsocks started with -u and -P.
#include <memory>
#include <string>
#include <string_view>

#include <fmt/format.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "base/config.h"
#include "base/log.h"
#include "base/target_address.h"
#include "echo_servers.h"
#include "front_harness.h"
#include "http2socks/http2socks.h"
#include "http_test_client.h"
#include "recording_sink.h"
#include "server_process_linux.h"
#include "socks2socks/socks2socks.h"
#include "socks_test_client.h"

namespace quorvan::test {
namespace {

namespace asio = boost::asio;
using testing::ElementsAre;

constexpr std::string_view kRefused = "upstream SOCKS5 server refused the username/password";

class MicrosocksCredentialsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    sink_.Clear();
    log::SetMaxLevel(log::LevelFilter::Error);
    const auto executable = FindProgram({"/usr/bin/microsocks"});
    if (!executable) GTEST_SKIP() << "microsocks is not installed (Debian package microsocks)";
    auto directory = ServerProcess::MakeDirectory("zeq-microsocks");
    ASSERT_TRUE(directory) << directory.error().message();
    const unsigned short port = FreeLoopbackPort();
    auto started = ServerProcess::Start(
        {executable->string(), "-i", "127.0.0.1", "-p", std::to_string(port), "-u", "user", "-P", "pass"}, port,
        std::move(*directory));
    ASSERT_TRUE(started) << "microsocks did not start: " << started.error().message();
    microsocks_ = std::move(*started);
  }

  Config FrontConfig(std::string password) const {
    Config config = LoopbackConfig(microsocks_->Endpoint());
    config.s5_username = "user";
    config.s5_password = std::move(password);
    return config;
  }

  std::string Upstream() const { return EndpointText(microsocks_->Endpoint()); }
  std::string Echo() const { return EndpointText(echo_.endpoint()); }

  RecordingSink& sink_ = RecordingSink::Installed();
  TcpEchoServer echo_;
  std::unique_ptr<ServerProcess> microsocks_;
};

TEST_F(MicrosocksCredentialsTest, HttpConnectWithTheRightPairTunnels) {
  FrontHarness front(RunHttpFront, FrontConfig("pass"));
  HttpTestClient client(front.Endpoint());
  ASSERT_FALSE(client.Write(fmt::format("CONNECT {0} HTTP/1.1\r\nHost: {0}\r\n\r\n", Echo())));
  EXPECT_EQ(client.ReadUntil("\r\n\r\n").value(), "HTTP/1.1 200 OK\r\n\r\n") << microsocks_->Log();
  ASSERT_FALSE(client.Write("echo me"));
  EXPECT_EQ(client.ReadExactly(7).value(), "echo me");
}

TEST_F(MicrosocksCredentialsTest, HttpRequestsWithTheWrongPairAreAnswered502) {
  FrontHarness front(RunHttpFront, FrontConfig("wrong"));
  for (const bool tunnel : {true, false}) {
    SCOPED_TRACE(tunnel ? "CONNECT" : "plain GET");
    sink_.Clear();
    HttpTestClient client(front.Endpoint());
    const std::string request = tunnel ? fmt::format("CONNECT {0} HTTP/1.1\r\nHost: {0}\r\n\r\n", Echo())
                                       : fmt::format("GET http://{0}/ HTTP/1.1\r\nHost: {0}\r\n\r\n", Echo());
    ASSERT_FALSE(client.Write(request));
    const std::string cause = fmt::format("{}: {}", Echo(), kRefused);
    EXPECT_EQ(client.ReadUntilClosed().value(),
              fmt::format("HTTP/1.1 502 Bad Gateway\r\nConnection: close\r\nContent-Length: {}\r\n\r\n{}\n",
                          cause.size() + 1, cause));

    ASSERT_TRUE(sink_.WaitForCount(log::Level::Error, log::kHttpTarget, 1));
    const std::string record =
        tunnel ? fmt::format("server io error: {} (CONNECT {} through upstream {})", kRefused, Echo(), Upstream())
               : fmt::format("http service on incoming {} error: error from user's Service: {} (through upstream {})",
                             EndpointText(client.LocalEndpoint()), cause, Upstream());
    EXPECT_THAT(sink_.Messages(log::Level::Error, log::kHttpTarget), ElementsAre(record));
  }
}

TEST_F(MicrosocksCredentialsTest, SocksConnectGetsThroughOnlyWithTheRightPair) {
  for (const bool right : {true, false}) {
    SCOPED_TRACE(right ? "right pair" : "wrong pair");
    sink_.Clear();
    FrontHarness front(RunSocksFront, FrontConfig(right ? "pass" : "wrong"));
    SocksTestClient client(front.Endpoint());
    ASSERT_FALSE(client.Greet());
    auto reply = client.Request(ConnectRequest(echo_.endpoint()));
    ASSERT_TRUE(reply) << reply.error().message();
    if (right) {
      EXPECT_EQ((*reply)[1], 0x00) << microsocks_->Log();
      ASSERT_FALSE(client.Write(BytesOf("echo me")));
      EXPECT_EQ(client.ReadExactly(7).value(), BytesOf("echo me"));
      continue;
    }
    EXPECT_EQ((*reply)[1], 0x01);  // REP: general SOCKS server failure
    EXPECT_EQ(client.ReadUntilClosed().value(), Bytes{});
    ASSERT_TRUE(sink_.WaitForCount(log::Level::Error, log::kSocksTarget, 1));
    EXPECT_THAT(sink_.Messages(log::Level::Error, log::kSocksTarget),
                ElementsAre(fmt::format("{} (CONNECT {} through upstream {})", kRefused, Echo(), Upstream())));
  }
}

}  // namespace
}  // namespace quorvan::test
