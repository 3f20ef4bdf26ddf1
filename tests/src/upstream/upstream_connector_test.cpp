#include "upstream/upstream_connector.h"

#include <array>
#include <chrono>
#include <optional>
#include <string>

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <boost/asio/post.hpp>
#include <boost/asio/read.hpp>

#include "base/as_tuple.h"
#include "full_backlog_listener.h"
#include "refusing_port.h"
#include "scripted_upstream.h"
#include "socks5/client_messages.h"
#include "spawn.h"

namespace quorvan::test {
namespace {

namespace asio = boost::asio;
using boost::system::error_code;
using tcp = asio::ip::tcp;
using ConnectResult = boost::system::result<std::unique_ptr<UpstreamStream>>;
using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using ::testing::HasSubstr;

// Version 5, one method offered, and that method is 0x00, no authentication.
const Bytes kNoAuthGreeting = {0x05, 0x01, 0x00};
// For tests in which the destination does not matter. The name is only passed on to the scripted
// server, so nothing has to resolve it.
const TargetAddress kSomeDomain = DomainAddress{"example.com", 443};

class UpstreamConnectorTest : public ::testing::Test {
 protected:
  std::future<ConnectResult> Connect(const TargetAddress& destination,
                                     std::optional<UpstreamCredentials> credentials = std::nullopt) {
    return Spawn(
        loop_, ConnectThroughUpstream(UpstreamDeadlines{}, UpstreamServer(upstream_.Endpoint(), std::move(credentials)),
                                      destination));
  }

  // Gives an empty code on success and timed_out when the future is not ready within kPromptly. It
  // takes the result out of the future, so it can be called once per attempt, and a stream that
  // did connect is destroyed on return.
  static error_code ErrorOf(std::future<ConnectResult>& future) {
    if (!ReadyPromptly(future)) return make_error_code(boost::system::errc::timed_out);
    auto result = future.get();
    return result ? error_code{} : result.error();
  }

  ScriptedUpstream upstream_;
  LoopThread loop_;
};

TEST_F(UpstreamConnectorTest, RequestNamesTheDestinationAsGiven) {
  struct Case {
    TargetAddress destination;
    Bytes request;
  };
  const auto cases = std::to_array<Case>({
      {DomainAddress{"example.com", 443},
       {0x05, 0x01, 0x00,                                       // version, CONNECT, reserved
        0x03, 0x0B,                                             // address type: domain name, 11 bytes
        'e', 'x', 'a', 'm', 'p', 'l', 'e', '.', 'c', 'o', 'm',  // the name, unresolved
        0x01, 0xBB}},                                           // port 443
      {tcp::endpoint(asio::ip::make_address("192.0.2.7"), 8080),
       {0x05, 0x01, 0x00,  // version, CONNECT, reserved
        0x01,              // address type: IPv4
        192, 0, 2, 7,      // the address
        0x1F, 0x90}},      // port 8080
      {tcp::endpoint(asio::ip::make_address("2001:db8::1"), 53),
       {0x05, 0x01, 0x00,                                               // version, CONNECT, reserved
        0x04,                                                           // address type: IPv6
        0x20, 0x01, 0x0D, 0xB8, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x01,  // the address
        0x00, 0x35}},                                                   // port 53
  });
  for (std::size_t i = 0; i < cases.size(); ++i) {
    SCOPED_TRACE(i);
    auto connected = Connect(cases[i].destination);
    ASSERT_FALSE(upstream_.Accept());
    auto received = upstream_.ServeConnect();
    ASSERT_TRUE(received) << received.error().message();
    EXPECT_EQ(received->greeting, kNoAuthGreeting);
    // The raw bytes are compared, so a name that was resolved first or a port in the wrong byte
    // order would show. Port 443 is 0x01BB and has to arrive as 0x01, 0xBB.
    EXPECT_EQ(received->raw_request, cases[i].request);
    EXPECT_EQ(ErrorOf(connected), error_code{});
  }
}

TEST_F(UpstreamConnectorTest, MethodSelectionOtherThanNoAuthFails) {
  struct Case {
    Bytes selection;
    error_code expected;
  };
  const auto cases = std::to_array<Case>({
      // Offered no authentication alone, both say credentials are wanted.
      {{0x05, 0xFF}, socks5::Error::CredentialsRequired},  // no acceptable method
      {{0x05, 0x02}, socks5::Error::CredentialsRequired},  // username/password
      {{0x05, 0x01}, socks5::Error::MethodNotAccepted},    // GSSAPI, never offered
      {{0x04, 0x00}, socks5::Error::BadVersion},
      {{0x05}, socks5::Error::UnexpectedEnd},  // closed in the middle of the selection
  });
  for (std::size_t i = 0; i < cases.size(); ++i) {
    SCOPED_TRACE(i);
    auto connected = Connect(kSomeDomain);
    ASSERT_FALSE(upstream_.Accept());
    auto greeting = upstream_.ReadExactly(3);
    ASSERT_TRUE(greeting);
    EXPECT_EQ(*greeting, kNoAuthGreeting);
    ASSERT_FALSE(upstream_.Write(cases[i].selection));
    ASSERT_FALSE(upstream_.ShutdownSend());
    EXPECT_EQ(ErrorOf(connected), cases[i].expected);
    // No CONNECT request follows, and the failed attempt closes its socket.
    EXPECT_FALSE(upstream_.ExpectClosed());
  }
}

// With credentials the greeting offers both methods; the server's choice of
// X'02' is answered with the RFC 1929 request, and only its status X'00' lets
// the CONNECT request follow.
TEST_F(UpstreamConnectorTest, CredentialsAnswerTheChoiceOfUsernamePassword) {
  const Bytes kCredentialGreeting = {0x05, 0x02, 0x00, 0x02};  // version, 2 methods: no auth, username/password
  const Bytes kSubNegotiation = {0x01,                         // sub-negotiation version
                                 0x04, 'u', 's', 'e', 'r',     // ULEN, UNAME
                                 0x02, 'p', 'w'};              // PLEN, PASSWD
  const Bytes kConnectRequest = {0x05, 0x01, 0x00, 0x03, 0x0B, 'e', 'x', 'a',  'm',
                                 'p',  'l',  'e',  '.',  'c',  'o', 'm', 0x01, 0xBB};
  struct Case {
    const char* name;
    Bytes selection;
    Bytes status;  // nothing when no sub-negotiation is expected
    error_code expected;
  };
  // A failed case must end at the step it names. An empty expected code stands for success, and
  // then the CONNECT request has to follow.
  const auto cases = std::to_array<Case>({
      {"accepted pair", {0x05, 0x02}, {0x01, 0x00}, {}},
      {"refused pair", {0x05, 0x02}, {0x01, 0x01}, socks5::Error::CredentialsRefused},
      {"any failed status", {0x05, 0x02}, {0x01, 0xFF}, socks5::Error::CredentialsRefused},
      {"status of another version", {0x05, 0x02}, {0x05, 0x00}, socks5::Error::BadUsernamePasswordVersion},
      {"closed before the status", {0x05, 0x02}, {0x01}, socks5::Error::UnexpectedEnd},
      {"no authentication chosen", {0x05, 0x00}, {}, {}},
      {"no acceptable method", {0x05, 0xFF}, {}, socks5::Error::MethodNotAccepted},
  });
  for (std::size_t i = 0; i < cases.size(); ++i) {
    SCOPED_TRACE(cases[i].name);
    auto connected = Connect(kSomeDomain, UpstreamCredentials{"user", "pw"});
    ASSERT_FALSE(upstream_.Accept());
    EXPECT_EQ(upstream_.ReadExactly(kCredentialGreeting.size()).value(), kCredentialGreeting);
    ASSERT_FALSE(upstream_.Write(cases[i].selection));
    // With an empty status the server has chosen 0x00 or 0xFF, and no username or password may be
    // sent. In the 0x00 case the next bytes read must already be the CONNECT request.
    const bool sub_negotiation = !cases[i].status.empty();
    if (sub_negotiation) {
      EXPECT_EQ(upstream_.ReadExactly(kSubNegotiation.size()).value(), kSubNegotiation);
      ASSERT_FALSE(upstream_.Write(cases[i].status));
    }
    if (!cases[i].expected) {
      EXPECT_EQ(upstream_.ReadExactly(kConnectRequest.size()).value(), kConnectRequest);
      ASSERT_FALSE(upstream_.Write(Bytes{0x05, 0x00, 0x00, 0x01, 0, 0, 0, 0, 0, 0}));
      EXPECT_EQ(ErrorOf(connected), error_code{});
      continue;
    }
    // Lets the case with a single status byte finish as an unexpected end; the other failures are
    // already decided by the bytes sent.
    ASSERT_FALSE(upstream_.ShutdownSend());
    EXPECT_EQ(ErrorOf(connected), cases[i].expected);
    EXPECT_FALSE(upstream_.ExpectClosed());
  }
}

TEST_F(UpstreamConnectorTest, CredentialsBeyondTheirLengthByteAreNeverSent) {
  // A single byte carries each length, so 255 is the longest that fits and 256 is the first that
  // does not. One case breaks the limit with the name, the other with the password.
  for (const auto& credentials :
       {UpstreamCredentials{std::string(256, 'u'), "pw"}, UpstreamCredentials{"user", std::string(256, 'p')}}) {
    auto connected = Connect(kSomeDomain, credentials);
    ASSERT_FALSE(upstream_.Accept());
    // The greeting still goes out: version, count 2 and the two methods. The length matters only
    // after the server has chosen username/password.
    ASSERT_TRUE(upstream_.ReadExactly(4));
    ASSERT_FALSE(upstream_.Write(Bytes{0x05, 0x02}));
    EXPECT_EQ(ErrorOf(connected), socks5::Error::CredentialTooLong);
    EXPECT_FALSE(upstream_.ExpectClosed());
  }
}

TEST_F(UpstreamConnectorTest, FailedReplyFailsWithItsText) {
  auto connected = Connect(kSomeDomain);
  ASSERT_FALSE(upstream_.Accept());
  ASSERT_TRUE(upstream_.ServeConnect(socks5::ReplyCode::ConnectionRefused));
  const error_code error = ErrorOf(connected);
  EXPECT_EQ(error, socks5::Error::ReplyConnectionRefused);
  // The text is checked as well as the code, since the message is what tells a reader why the
  // server failed the request.
  EXPECT_THAT(error.message(), HasSubstr("connection refused"));
  EXPECT_FALSE(upstream_.ExpectClosed());
}

TEST_F(UpstreamConnectorTest, OverLongDomainFailsWithoutRequest) {
  // The domain's length is a single byte too, so 256 characters cannot be encoded. The greeting
  // and the method selection come first, and the error takes the place of the request.
  auto connected = Connect(DomainAddress{std::string(256, 'a'), 80});
  ASSERT_FALSE(upstream_.Accept());
  ASSERT_TRUE(upstream_.ReadExactly(3));
  ASSERT_FALSE(upstream_.Write(socks5::EncodeMethodSelection(socks5::kMethodNoAuth)));
  EXPECT_EQ(ErrorOf(connected), socks5::Error::DomainTooLong);
  EXPECT_FALSE(upstream_.ExpectClosed());
}

TEST_F(UpstreamConnectorTest, BytesBehindTheReplyAreReadFirst) {
  auto first_bytes = Spawn(loop_, [](tcp::endpoint server) -> asio::awaitable<Bytes> {
    auto stream = co_await ConnectThroughUpstream(UpstreamDeadlines{}, server, kSomeDomain);
    if (!stream) co_return Bytes{};
    Bytes bytes(5);
    co_await asio::async_read(**stream, asio::buffer(bytes), kAsTuple);
    co_return bytes;
  }(upstream_.Endpoint()));
  ASSERT_FALSE(upstream_.Accept());
  const Bytes behind = {'h', 'e', 'l', 'l', 'o'};
  ASSERT_TRUE(upstream_.ServeConnect(socks5::ReplyCode::Succeeded, behind));
  ASSERT_TRUE(ReadyPromptly(first_bytes));
  EXPECT_EQ(first_bytes.get(), behind);
}

// A tunnel hands the relay the bytes that came with the reply, and the bare
// socket goes on where they end (its read ends at the server's end of stream).
TEST_F(UpstreamConnectorTest, TunnelKeepsTheBytesBehindTheReplyAndTheRestOnTheSocket) {
  for (const Bytes& behind : {Bytes{'h', 'e', 'l', 'l', 'o'}, Bytes{}}) {
    SCOPED_TRACE(behind.size());
    auto received = Spawn(loop_, [](tcp::endpoint server) -> asio::awaitable<Bytes> {
      auto tunnel = co_await ConnectTunnelThroughUpstream(UpstreamDeadlines{}, server, kSomeDomain);
      if (!tunnel) co_return Bytes{};
      Bytes bytes = tunnel->early_bytes;
      co_await asio::async_read(tunnel->socket, asio::dynamic_buffer(bytes), kAsTuple);  // until end of stream
      co_return bytes;
    }(upstream_.Endpoint()));
    ASSERT_FALSE(upstream_.Accept());
    ASSERT_TRUE(upstream_.ServeConnect(socks5::ReplyCode::Succeeded, behind));
    ASSERT_FALSE(upstream_.Write(Bytes{'w', 'o', 'r', 'l', 'd'}));
    ASSERT_FALSE(upstream_.ShutdownSend());
    ASSERT_TRUE(ReadyPromptly(received));
    Bytes expected = behind;
    expected.insert(expected.end(), {'w', 'o', 'r', 'l', 'd'});
    EXPECT_EQ(received.get(), expected);
  }
}

TEST_F(UpstreamConnectorTest, SilentUpstreamKeepsTheCallPendingUntilCancelled) {
  asio::cancellation_signal cancel;
  auto connected =
      SpawnCancellable(loop_, cancel, ConnectThroughUpstream(UpstreamDeadlines{}, upstream_.Endpoint(), kSomeDomain));
  ASSERT_FALSE(upstream_.Accept());
  auto greeting = upstream_.ReadExactly(3);
  ASSERT_TRUE(greeting);
  EXPECT_EQ(connected.wait_for(std::chrono::milliseconds(300)), std::future_status::timeout);

  asio::post(loop_.Context(), [&cancel] { cancel.emit(asio::cancellation_type::terminal); });
  EXPECT_EQ(ErrorOf(connected), asio::error::operation_aborted);
  EXPECT_FALSE(upstream_.ExpectClosed());
}

TEST_F(UpstreamConnectorTest, RefusedConnectIsReturnedUnchanged) {
  const RefusingLoopbackPort refusing;
  const tcp::endpoint closed_port = refusing.Endpoint();
  auto connected = Spawn(loop_, ConnectThroughUpstream(UpstreamDeadlines{}, closed_port, kSomeDomain));
  EXPECT_EQ(ErrorOf(connected), asio::error::connection_refused);
}

TEST_F(UpstreamConnectorTest, UnansweredConnectTimesOutAtTheConnectBound) {
  FullBacklogListener listener;
  ASSERT_TRUE(listener.Full());
  constexpr std::chrono::milliseconds kConnectBound{300};
  const auto start = std::chrono::steady_clock::now();
  auto connected = Spawn(
      loop_, ConnectThroughUpstream(UpstreamDeadlines{.connect = kConnectBound}, listener.Endpoint(), kSomeDomain));
  ASSERT_EQ(connected.wait_for(std::chrono::seconds(5)), std::future_status::ready);
  const auto elapsed = std::chrono::steady_clock::now() - start;
  auto result = connected.get();
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error(), boost::system::errc::timed_out);
  EXPECT_EQ(result.error().message(), "timed out");
  EXPECT_GE(elapsed, kConnectBound);
}

}  // namespace
}  // namespace quorvan::test
