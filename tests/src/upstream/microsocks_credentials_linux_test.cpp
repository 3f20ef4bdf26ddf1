// Both fronts against a real SOCKS5 server that requires a username and
// password, Debian's microsocks started with -u and -P: the pair it wants,
// none or a wrong one, and how its tunnels end.
#include <array>
#include <memory>
#include <optional>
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
#include "loopback_client.h"
#include "recording_sink.h"
#include "server_process_linux.h"
#include "socks2socks/socks2socks.h"
#include "socks_test_client.h"

namespace quorvan::test {
namespace {

namespace asio = boost::asio;
using testing::ElementsAre;
using testing::IsEmpty;

// The pair each front is configured with (none, or a wrong password) and
// what the upstream server's failure is then called.
struct WrongCredentials {
  std::optional<std::string> password;
  std::string_view cause;
};
const auto kWrongCredentials = std::to_array<WrongCredentials>({
    {"wrong", "upstream SOCKS5 server refused the username/password"},
    {std::nullopt, "the upstream SOCKS5 server requires a username and password"},
});

class MicrosocksCredentialsTest : public ::testing::Test {
 protected:
  // A skip or a failed ASSERT returns from here with microsocks_ still null. GoogleTest then
  // leaves the test body out, so the bodies and helpers may dereference the pointer unchecked.
  void SetUp() override {
    sink_.Clear();
    log::SetMaxLevel(log::LevelFilter::Error);
    const auto executable = FindProgram({"/usr/bin/microsocks"});
    if (!executable) GTEST_SKIP() << "microsocks is not installed (Debian package microsocks)";
    auto directory = ServerProcess::MakeDirectory("zeq-microsocks");
    ASSERT_TRUE(directory) << directory.error().message();
    // The port is picked before the start because microsocks takes it on its command line; Start
    // gets the same number as a separate argument.
    const unsigned short port = FreeLoopbackPort();
    auto started = ServerProcess::Start(
        {executable->string(), "-i", "127.0.0.1", "-p", std::to_string(port), "-u", "user", "-P", "pass"}, port,
        std::move(*directory));
    ASSERT_TRUE(started) << "microsocks did not start: " << started.error().message();
    microsocks_ = std::move(*started);
  }

  // Without a password, no credentials at all.
  Config FrontConfig(std::optional<std::string> password) const {
    Config config = LoopbackConfig(microsocks_->Endpoint());
    if (!password) return config;
    config.s5_username = "user";
    config.s5_password = std::move(password);
    return config;
  }

  // "upstream SOCKS5 server 127.0.0.1:PORT: {cause}"
  std::string UpstreamFailure(std::string_view cause) const {
    return fmt::format("upstream SOCKS5 server {}: {}", Upstream(), cause);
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

TEST_F(MicrosocksCredentialsTest, HttpRequestsWithoutTheRightPairAreAnswered502NamingTheUpstream) {
  for (const auto& [password, cause_text] : kWrongCredentials) {
    FrontHarness front(RunHttpFront, FrontConfig(password));
    const std::string cause = UpstreamFailure(cause_text);
    for (const bool tunnel : {true, false}) {
      SCOPED_TRACE(testing::Message() << (tunnel ? "CONNECT: " : "plain GET: ") << cause_text);
      sink_.Clear();
      HttpTestClient client(front.Endpoint());
      const std::string request = tunnel ? fmt::format("CONNECT {0} HTTP/1.1\r\nHost: {0}\r\n\r\n", Echo())
                                         : fmt::format("GET http://{0}/ HTTP/1.1\r\nHost: {0}\r\n\r\n", Echo());
      ASSERT_FALSE(client.Write(request));
      EXPECT_EQ(client.ReadUntilClosed().value(),
                fmt::format("HTTP/1.1 502 Bad Gateway\r\nConnection: close\r\nContent-Length: {}\r\n\r\n{}\n",
                            cause.size() + 1, cause));

      ASSERT_TRUE(sink_.WaitForCount(log::Level::Error, log::kHttpTarget, 1));
      const std::string record =
          tunnel ? fmt::format("server io error: {} (CONNECT {})", cause, Echo())
                 : fmt::format("http service on incoming {} error: error from user's Service: {} (GET {})",
                               EndpointText(client.LocalEndpoint()), cause, Echo());
      EXPECT_THAT(sink_.Messages(log::Level::Error, log::kHttpTarget), ElementsAre(record));
    }
  }
}

TEST_F(MicrosocksCredentialsTest, SocksConnectGetsThroughOnlyWithTheRightPair) {
  {
    FrontHarness front(RunSocksFront, FrontConfig("pass"));
    SocksTestClient client(front.Endpoint());
    ASSERT_FALSE(client.Greet());
    auto reply = client.Request(ConnectRequest(echo_.endpoint()));
    ASSERT_TRUE(reply) << reply.error().message();
    EXPECT_EQ((*reply)[1], 0x00) << microsocks_->Log();
    ASSERT_FALSE(client.Write(BytesOf("echo me")));
    EXPECT_EQ(client.ReadExactly(7).value(), BytesOf("echo me"));
  }
  for (const auto& [password, cause] : kWrongCredentials) {
    SCOPED_TRACE(cause);
    sink_.Clear();
    FrontHarness front(RunSocksFront, FrontConfig(password));
    SocksTestClient client(front.Endpoint());
    ASSERT_FALSE(client.Greet());
    auto reply = client.Request(ConnectRequest(echo_.endpoint()));
    ASSERT_TRUE(reply) << reply.error().message();
    EXPECT_EQ((*reply)[1], 0x01);  // REP: general SOCKS server failure
    EXPECT_EQ(client.ReadUntilClosed().value(), Bytes{});
    ASSERT_TRUE(sink_.WaitForCount(log::Level::Error, log::kSocksTarget, 1));
    EXPECT_THAT(sink_.Messages(log::Level::Error, log::kSocksTarget),
                ElementsAre(fmt::format("{} (CONNECT {})", UpstreamFailure(cause), Echo())));
  }
}

// microsocks closes both its sockets once either side has ended. The
// client's last bytes (a TLS close_notify) then meet a closed socket, which
// resets, and passing the client's end of stream on finds the connection
// gone: every byte was delivered all the same, so the tunnel ended well.
TEST_F(MicrosocksCredentialsTest, TunnelWhoseUpstreamClosedBothWaysEndsWithoutAnError) {
  log::SetMaxLevel(log::LevelFilter::Debug);
  TcpGreetingServer origin("hello");
  for (const FrontFunction run : {RunHttpFront, RunSocksFront}) {
    const bool http = run == RunHttpFront;
    SCOPED_TRACE(http ? "HTTP CONNECT" : "SOCKS5 CONNECT");
    sink_.Clear();
    FrontHarness front(run, FrontConfig("pass"));
    LoopbackClient client(front.Endpoint());
    if (http) {
      ASSERT_FALSE(
          client.Write(fmt::format("CONNECT {0} HTTP/1.1\r\nHost: {0}\r\n\r\n", EndpointText(origin.endpoint()))));
      EXPECT_EQ(client.ReadUntil("\r\n\r\n").value(), "HTTP/1.1 200 OK\r\n\r\n") << microsocks_->Log();
    } else {
      const Bytes greeting = {0x05, 0x01, 0x00};  // VER, one method: no authentication
      ASSERT_FALSE(client.Write(TextOf(greeting) + TextOf(ConnectRequest(origin.endpoint()))));
      EXPECT_EQ(client.ReadExactly(2 + 10).value(), TextOf({0x05, 0x00, 0x05, 0x00, 0x00, 0x01, 0, 0, 0, 0, 0, 0}));
    }
    EXPECT_EQ(client.ReadUntilClosed().value(), "hello");
    ASSERT_FALSE(client.Write("bye"));
    ASSERT_FALSE(client.ShutdownSend());
    EXPECT_TRUE(front.WaitForTasksToEnd());
    EXPECT_THAT(sink_.Messages(log::Level::Error, http ? log::kHttpTarget : log::kSocksTarget), IsEmpty());
    if (http) {
      EXPECT_THAT(sink_.Messages(log::Level::Debug, log::kHttpTarget),
                  ElementsAre("client wrote 3 bytes and received 5 bytes"));
    }
  }
}

}  // namespace
}  // namespace quorvan::test
