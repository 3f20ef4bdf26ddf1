// The mixed front run through the configuration export: one set of
// credentials and one set of access rules for both protocols on the port.
#include <array>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <string_view>

#include <fmt/format.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "credential_front.h"
#include "echo_servers.h"
#include "loopback_client.h"

namespace quorvan::test {
namespace {

namespace fs = std::filesystem;
using ::testing::StartsWith;
using namespace std::string_literals;

// The echo servers listen on 127.0.0.1.
std::string Authority(const boost::asio::ip::tcp::endpoint& destination) {
  return fmt::format("127.0.0.1:{}", destination.port());
}

std::string HttpConnect(const boost::asio::ip::tcp::endpoint& destination, std::string_view extra_header = "") {
  return fmt::format("CONNECT {0} HTTP/1.1\r\nHost: {0}\r\n{1}\r\n", Authority(destination), extra_header);
}

constexpr std::string_view kRightBasic =
    "Proxy-Authorization: Basic YWxpY2U6b3BlbiBzZXNhbWU=\r\n";                               // alice:open sesame
constexpr std::string_view kWrongBasic = "Proxy-Authorization: Basic YWxpY2U6b3Blbg==\r\n";  // alice:open

struct Case {
  std::string sent;
  std::string answer;  // SOCKS5: every byte of it; HTTP: the start of the status line
  bool tunnels;        // the echo answers behind the answer; else SOCKS5 closes, and HTTP keeps the connection
};

// Writes the case, checks the answer, and when it tunnels, an echo through it.
void Expect(const boost::asio::ip::tcp::endpoint& proxy, const Case& c) {
  LoopbackClient client(proxy);
  ASSERT_FALSE(client.Write(c.sent));
  if (c.sent.starts_with("CONNECT")) {
    EXPECT_THAT(client.ReadUntil("\r\n\r\n").value(), StartsWith(c.answer));
  } else if (c.tunnels) {
    EXPECT_EQ(client.ReadExactly(c.answer.size()).value(), c.answer);
  } else {
    EXPECT_EQ(client.ReadUntilClosed().value(), c.answer);
  }
  if (!c.tunnels) return;
  ASSERT_FALSE(client.Write("ping"));
  EXPECT_EQ(client.ReadExactly(4).value(), "ping");
}

TEST(MixedRunTest, OneSetOfCredentialsLocksBothProtocols) {
  TcpEchoServer echo;
  CredentialFront front("Mixed", CredentialFront::Members());
  const std::string connect = ConnectRequest(echo.endpoint());
  const std::string connected = "\x05\x00\x00\x01\x00\x00\x00\x00\x00\x00"s;
  const auto cases = std::to_array<Case>({
      // SOCKS5 without credentials, with a wrong pair, with the right one.
      {"\x05\x01\x00"s, "\x05\xff"s, false},
      {"\x05\x01\x02"s + PasswordRequest(kUser, "open"), "\x05\x02\x01\x01"s, false},
      {"\x05\x01\x02"s + PasswordRequest(kUser, kPassword) + connect, "\x05\x02\x01\x00"s + connected, true},
      // HTTP the same.
      {HttpConnect(echo.endpoint()), "HTTP/1.1 407 ", false},
      {HttpConnect(echo.endpoint(), kWrongBasic), "HTTP/1.1 407 ", false},
      {HttpConnect(echo.endpoint(), kRightBasic), "HTTP/1.1 200 ", true},
  });
  for (std::size_t i = 0; i < cases.size(); ++i) {
    SCOPED_TRACE(i);
    Expect(front.Proxy(), cases[i]);
  }
  EXPECT_TRUE(front.Recorder().WaitForLine("[ERROR quorvan::socks2socks] - SOCKS5 client authentication failed"));
  EXPECT_TRUE(front.Recorder().WaitForLine("[ERROR quorvan::http2socks] - authorization fail"));
}

TEST(MixedRunTest, OneSetOfAccessRulesBindsBothProtocols) {
  TcpEchoServer allowed;
  TcpEchoServer denied;
  const fs::path rules = fs::temp_directory_path() / fmt::format("quorvan-mixed-acl-{}", std::random_device{}());
  std::ofstream(rules) << fmt::format("deny 127.0.0.1/32 {}\n", denied.endpoint().port());
  const auto cases = std::to_array<Case>({
      {"\x05\x01\x00"s + ConnectRequest(denied.endpoint()), "\x05\x00\x05\x02\x00\x01\x00\x00\x00\x00\x00\x00"s, false},
      {"\x05\x01\x00"s + ConnectRequest(allowed.endpoint()), "\x05\x00\x05\x00\x00\x01\x00\x00\x00\x00\x00\x00"s, true},
      {HttpConnect(denied.endpoint()), "HTTP/1.1 403 ", false},
      {HttpConnect(allowed.endpoint()), "HTTP/1.1 200 ", true},
  });
  {
    CredentialFront front("Mixed", fmt::format(R"("acl_file": "{}")", rules.generic_string()));
    for (std::size_t i = 0; i < cases.size(); ++i) {
      SCOPED_TRACE(i);
      Expect(front.Proxy(), cases[i]);
    }
    const std::string denial = fmt::format("CONNECT {} (acl line 1)", Authority(denied.endpoint()));
    EXPECT_TRUE(front.Recorder().WaitForLine(fmt::format("[INFO  quorvan::socks2socks] - access denied: {}", denial)));
    EXPECT_TRUE(front.Recorder().WaitForLine(fmt::format("[INFO  quorvan::http2socks] - access denied: {}", denial)));
  }
  fs::remove(rules);
}

}  // namespace
}  // namespace quorvan::test
