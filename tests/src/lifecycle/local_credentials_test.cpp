// The local fronts' credentials over the wire, byte by byte, through the
// configuration export.
#include <array>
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

using ::testing::Contains;
using ::testing::HasSubstr;
using ::testing::Not;
using ::testing::StartsWith;

using namespace std::string_literals;

const std::string kConnectSucceeded = "\x05\x00\x00\x01\x00\x00\x00\x00\x00\x00"s;
constexpr std::string_view kAuthFailedRecord =
    "[ERROR quorvan::socks2socks] - SOCKS5 client authentication failed: wrong username or password";
constexpr std::string_view kNoMethodRecord =
    "[ERROR quorvan::socks2socks] - No available handshake method provided by client";

TEST(LocalCredentialsTest, Socks5FrontRefusesEveryClientWithoutTheRightPair) {
  CredentialFront front("Socks5", CredentialFront::Members());
  struct Case {
    std::string sent;
    std::string answer;  // everything up to the close
    std::string_view record;
  };
  const auto cases = std::to_array<Case>({
      // Only NO AUTHENTICATION REQUIRED offered: X'FF'.
      {"\x05\x01\x00"s, "\x05\xff"s, kNoMethodRecord},
      // USERNAME/PASSWORD chosen from both, then a wrong password: status X'01'.
      {"\x05\x02\x00\x02"s + PasswordRequest(kUser, "open sesame!"), "\x05\x02\x01\x01"s, kAuthFailedRecord},
      {"\x05\x01\x02"s + PasswordRequest("bob", kPassword), "\x05\x02\x01\x01"s, kAuthFailedRecord},
      {"\x05\x01\x02"s + PasswordRequest("", ""), "\x05\x02\x01\x01"s, kAuthFailedRecord},
      // A sub-negotiation of another version gets no status at all.
      {"\x05\x01\x02\x05\x05"s + std::string(kUser) + "\x0b"s + std::string(kPassword), "\x05\x02"s,
       "[ERROR quorvan::socks2socks] - unsupported SOCKS5 username/password negotiation version"},
  });
  for (std::size_t i = 0; i < cases.size(); ++i) {
    SCOPED_TRACE(i);
    front.Recorder().Clear();
    LoopbackClient client(front.Proxy());
    ASSERT_FALSE(client.Write(cases[i].sent));
    EXPECT_EQ(client.ReadUntilClosed().value(), cases[i].answer);
    EXPECT_TRUE(front.Recorder().WaitForLine(cases[i].record).has_value());
  }
  EXPECT_THAT(front.Recorder().Texts(), Not(Contains(HasSubstr(std::string(kPassword)))));
}

TEST(LocalCredentialsTest, Socks5FrontRelaysAfterTheRightPair) {
  TcpEchoServer echo;
  CredentialFront front("Socks5", CredentialFront::Members());
  LoopbackClient client(front.Proxy());
  ASSERT_FALSE(client.Write("\x05\x02\x00\x02"s));
  EXPECT_EQ(client.ReadExactly(2).value(), "\x05\x02"s);
  ASSERT_FALSE(client.Write(PasswordRequest(kUser, kPassword)));
  EXPECT_EQ(client.ReadExactly(2).value(), "\x01\x00"s);
  ASSERT_FALSE(client.Write(ConnectRequest(echo.endpoint())));
  EXPECT_EQ(client.ReadExactly(kConnectSucceeded.size()).value(), kConnectSucceeded);
  ASSERT_FALSE(client.Write("ping"));
  EXPECT_EQ(client.ReadExactly(4).value(), "ping");
}

TEST(LocalCredentialsTest, HttpFrontChallengesMissingOrWrongCredentials) {
  TcpEchoServer echo;
  CredentialFront front("Http", CredentialFront::Members());
  const std::string target = fmt::format("127.0.0.1:{}", echo.endpoint().port());
  const std::string right = "Proxy-Authorization: Basic YWxpY2U6b3BlbiBzZXNhbWU=\r\n";  // alice:open sesame
  struct Case {
    std::string head;
    std::string_view status_line;
  };
  const auto cases = std::to_array<Case>({
      {fmt::format("CONNECT {0} HTTP/1.1\r\nHost: {0}\r\n\r\n", target), "HTTP/1.1 407 "},
      {fmt::format("GET http://{0}/ HTTP/1.1\r\nHost: {0}\r\n\r\n", target), "HTTP/1.1 407 "},
      {fmt::format("CONNECT {0} HTTP/1.1\r\nHost: {0}\r\nProxy-Authorization: Basic YWxpY2U6b3Blbg==\r\n\r\n", target),
       "HTTP/1.1 407 "},
      {fmt::format("CONNECT {0} HTTP/1.1\r\nHost: {0}\r\nProxy-Authorization: Basic \r\n\r\n", target),
       "HTTP/1.1 407 "},
      {fmt::format("CONNECT {0} HTTP/1.1\r\nHost: {0}\r\n{1}\r\n", target, right), "HTTP/1.1 200 "},
      // The scheme in any case, with any number of spaces after it.
      {fmt::format("CONNECT {0} HTTP/1.1\r\nHost: {0}\r\nProxy-Authorization: basic  YWxpY2U6b3BlbiBzZXNhbWU=\r\n\r\n",
                   target),
       "HTTP/1.1 200 "},
  });
  for (std::size_t i = 0; i < cases.size(); ++i) {
    SCOPED_TRACE(i);
    front.Recorder().Clear();
    LoopbackClient client(front.Proxy());
    ASSERT_FALSE(client.Write(cases[i].head));
    const auto head = client.ReadUntil("\r\n\r\n");
    ASSERT_TRUE(head.has_value());
    EXPECT_THAT(*head, StartsWith(std::string(cases[i].status_line)));
    const bool challenged = cases[i].status_line == "HTTP/1.1 407 ";
    EXPECT_EQ(head->find("\r\nProxy-Authenticate: Basic realm=\"quorvan\"\r\n") != std::string::npos, challenged);
    if (challenged) {
      EXPECT_TRUE(front.Recorder().WaitForLine("[ERROR quorvan::http2socks] - authorization fail").has_value());
    } else {
      ASSERT_FALSE(client.Write("ping"));
      EXPECT_EQ(client.ReadExactly(4).value(), "ping");
    }
  }
}

}  // namespace
}  // namespace quorvan::test
