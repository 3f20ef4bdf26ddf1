// The SOCKS5 front end to end: a real client socket on one side, a scripted
// upstream SOCKS5 server (or a real direct one) on the other.
#include <array>
#include <string>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <boost/asio/ip/tcp.hpp>

#include "base/log.h"
#include "direct_upstream.h"
#include "echo_servers.h"
#include "front_harness.h"
#include "socks2socks/socks2socks.h"
#include "socks5/socks5_error.h"
#include "socks_front_fixture.h"
#include "socks_test_client.h"

namespace quorvan::test {
namespace {

namespace asio = boost::asio;
using ::testing::ElementsAre;
using ::testing::IsEmpty;
using tcp = asio::ip::tcp;

// One method on offer, 00 for no authentication. Tests that send the greeting and the request in
// one write use it; the others call Greet(), which also checks the selection.
const Bytes kGreeting = {0x05, 0x01, 0x00};
// Compared byte for byte with what the client reads, so it fixes the bound address and port at
// zero as well as the reply code. Its size, 10 bytes, is also the length these tests ask
// ReadExactly for.
const Bytes kSuccessReply = {
    0x05, 0x00, 0x00,        // VER, REP succeeded, RSV
    0x01,                    // ATYP IPv4
    0x00, 0x00, 0x00, 0x00,  // BND.ADDR 0.0.0.0
    0x00, 0x00,              // BND.PORT 0
};
const Bytes kConnectToExample = {
    0x05, 0x01, 0x00,                                                           // VER, CMD connect, RSV
    0x03, 0x0c,                                                                 // ATYP domain name, 12 bytes
    'e',  'x',  'a',  'm', 'p', 'l', 'e', '.', 't', 'e', 's', 't', 0x01, 0xbb,  // port 443
};

// OpenTunnel returns void because gtest's ASSERT macros leave a function with a plain return. A
// failure inside it doesn't stop the caller, so tests wrap the call in ASSERT_NO_FATAL_FAILURE.
class SocksFrontTest : public SocksFrontFixture {
 protected:
  // Greeting, CONNECT and the scripted upstream's acceptance: a tunnel ready to relay.
  void OpenTunnel(SocksTestClient& client) {
    // One thread plays both ends with blocking calls, so the order matters: the client's request
    // has to be on its way before the upstream waits for a connection, and the upstream has to
    // answer before the client waits for its reply. An error_code is false on success, while a
    // result is true when it holds a value, hence the mix of ASSERT_FALSE and ASSERT_TRUE.
    ASSERT_FALSE(client.Greet());
    ASSERT_FALSE(client.Write(kConnectToExample));
    ASSERT_FALSE(upstream_.Accept());
    ASSERT_TRUE(upstream_.ServeConnect());
    auto reply = client.ReadExactly(kSuccessReply.size());
    ASSERT_TRUE(reply);
    ASSERT_EQ(*reply, kSuccessReply);
  }
};

TEST_F(SocksFrontTest, ConnectRepliesWithUnspecifiedBoundAddressAndRelaysBothWays) {
  FrontHarness front(RunSocksFront, upstream_.Endpoint());
  SocksTestClient client(front.Endpoint());
  ASSERT_NO_FATAL_FAILURE(OpenTunnel(client));

  ASSERT_FALSE(client.Write(BytesOf("ping")));
  EXPECT_EQ(upstream_.ReadExactly(4).value(), BytesOf("ping"));
  ASSERT_FALSE(upstream_.Write(BytesOf("pong")));
  EXPECT_EQ(client.ReadExactly(4).value(), BytesOf("pong"));
}

TEST_F(SocksFrontTest, DestinationReachesUpstreamAsTheClientNamedIt) {
  struct Case {
    Bytes request;
    std::string trace_destination;
  };
  const auto cases = std::to_array<Case>({
      {{0x05, 0x01, 0x00,        // VER, CMD connect, RSV
        0x01,                    // ATYP IPv4
        0xc0, 0x00, 0x02, 0x01,  // 192.0.2.1
        0x00, 0x50},             // port 80
       "192.0.2.1:80"},
      {{0x05, 0x01, 0x00,                                               // VER, CMD connect, RSV
        0x04,                                                           // ATYP IPv6
        0x20, 0x01, 0x0d, 0xb8, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x01,  // 2001:db8::1
        0x01, 0xbb},                                                    // port 443
       "[2001:db8::1]:443"},
      {{0x05, 0x01, 0x00,  // VER, CMD connect, RSV
        0x03, 0x14,        // ATYP domain name, 20 bytes: never resolved here
        'u',  'n',  'r',  'e', 's', 'o', 'l', 'v', 'a', 'b',  'l',
        'e',  '.',  'i',  'n', 'v', 'a', 'l', 'i', 'd', 0x00, 0x50},  // port 80
       "unresolvable.invalid:80"},
  });
  FrontHarness front(RunSocksFront, upstream_.Endpoint());
  for (std::size_t i = 0; i < cases.size(); ++i) {
    SCOPED_TRACE(i);
    // The sink is shared by the whole process. Without this, the record of the previous case would
    // satisfy the wait for one record below and then spoil the exact match.
    sink_.Clear();
    SocksTestClient client(front.Endpoint());
    ASSERT_FALSE(client.Greet());
    ASSERT_FALSE(client.Write(cases[i].request));
    ASSERT_FALSE(upstream_.Accept());
    auto received = upstream_.ServeConnect();
    ASSERT_TRUE(received) << received.error().message();
    // Comparing the raw request shows that the address type is kept too: a name looked up on the
    // way would arrive as type 1 or 4 in place of 3.
    EXPECT_EQ(received->raw_request, cases[i].request);
    EXPECT_EQ(client.ReadExactly(kSuccessReply.size()).value(), kSuccessReply);

    // The front logs independently of the test thread, so having read the reply doesn't prove that
    // the record has arrived.
    ASSERT_TRUE(sink_.WaitForCount(log::Level::Trace, log::kSocksTarget, 1));
    // The record starts with the client's own address and port as the client's socket reports
    // them, so the expected text has to be built for each connection.
    const std::string peer = EndpointText(client.LocalEndpoint());
    EXPECT_THAT(SocksRecords(log::Level::Trace), ElementsAre(peer + " -> " + cases[i].trace_destination));
  }
}

TEST_F(SocksFrontTest, NoPeerLookupRecordWithoutTrace) {
  // SetUp has just chosen Trace, so the level is lowered here, before the front starts and can log
  // anything.
  log::SetMaxLevel(log::LevelFilter::Debug);
  FrontHarness front(RunSocksFront, upstream_.Endpoint());
  SocksTestClient client(front.Endpoint());
  ASSERT_NO_FATAL_FAILURE(OpenTunnel(client));
  ASSERT_FALSE(client.Write(BytesOf("x")));
  EXPECT_EQ(upstream_.ReadExactly(1).value(), BytesOf("x"));
  // Records() covers every level and target, so this is stricter than asking for the SOCKS Trace
  // records alone. The byte relayed before it shows that the connection has got as far as
  // relaying.
  EXPECT_THAT(sink_.Records(), IsEmpty());
}

TEST_F(SocksFrontTest, DataPipelinedBehindTheRequestReachesUpstreamFirst) {
  FrontHarness front(RunSocksFront, upstream_.Endpoint());
  SocksTestClient client(front.Endpoint());
  // A single write of 3 + 19 + 5 = 27 bytes, sent without waiting for the method selection, so the
  // front can receive payload together with the handshake.
  ASSERT_FALSE(client.Write(Concat({kGreeting, kConnectToExample, BytesOf("hello")})));
  ASSERT_FALSE(upstream_.Accept());
  auto received = upstream_.ServeConnect();
  ASSERT_TRUE(received);
  // The request must end exactly at its port. The five bytes behind it belong to the tunnel and
  // are read separately below.
  EXPECT_EQ(received->raw_request, kConnectToExample);
  EXPECT_EQ(upstream_.ReadExactly(5).value(), BytesOf("hello"));
  // The client has read nothing so far, so the two selection bytes and the ten reply bytes are
  // still waiting and come out as one run of 12.
  EXPECT_EQ(client.ReadExactly(2 + kSuccessReply.size()).value(), Concat({{0x05, 0x00}, kSuccessReply}));
}

// `closing` (the client or the destination) ends its sending side first: the
// other side sees the end after the last bytes, and can still answer.
template <typename Closing, typename Other>
void ExpectHalfClosePassedOn(Closing& closing, Other& other) {
  // Both streams must be empty and the tunnel open at this point, since the reads below expect
  // exact contents. The parameters are templates because the client and the scripted upstream are
  // unrelated types with the same stream calls.
  ASSERT_FALSE(closing.Write(BytesOf("last words")));
  ASSERT_FALSE(closing.ShutdownSend());
  // This read finishes only at the end of the stream, so it checks that the shutdown was passed on
  // as well as the bytes.
  EXPECT_EQ(other.ReadUntilClosed().value(), BytesOf("last words"));

  ASSERT_FALSE(other.Write(BytesOf("answer")));
  EXPECT_EQ(closing.ReadExactly(6).value(), BytesOf("answer"));
  ASSERT_FALSE(other.ShutdownSend());
  // An empty result means the second shutdown came through too, with nothing sent after the
  // answer.
  EXPECT_EQ(closing.ReadUntilClosed().value(), Bytes{});
}

TEST_F(SocksFrontTest, DestinationHalfCloseReachesClientWhileClientDataStillFlows) {
  FrontHarness front(RunSocksFront, upstream_.Endpoint());
  SocksTestClient client(front.Endpoint());
  ASSERT_NO_FATAL_FAILURE(OpenTunnel(client));
  ASSERT_NO_FATAL_FAILURE(ExpectHalfClosePassedOn(upstream_, client));
  EXPECT_THAT(SocksRecords(log::Level::Error), IsEmpty());
}

TEST_F(SocksFrontTest, ClientHalfCloseReachesDestinationWhileAnswersStillFlow) {
  FrontHarness front(RunSocksFront, upstream_.Endpoint());
  SocksTestClient client(front.Endpoint());
  ASSERT_NO_FATAL_FAILURE(OpenTunnel(client));
  ASSERT_NO_FATAL_FAILURE(ExpectHalfClosePassedOn(client, upstream_));
  EXPECT_THAT(SocksRecords(log::Level::Error), IsEmpty());
}

TEST_F(SocksFrontTest, BindIsRefusedAndHalfClosed) {
  FrontHarness front(RunSocksFront, upstream_.Endpoint());
  SocksTestClient client(front.Endpoint());
  ASSERT_FALSE(client.Greet());
  const Bytes bind = {
      0x05, 0x02, 0x00,        // VER, CMD bind, RSV
      0x01,                    // ATYP IPv4
      0x7f, 0x00, 0x00, 0x01,  // 127.0.0.1
      0x00, 0x50,              // port 80
  };
  ASSERT_FALSE(client.Write(bind));
  // Reading to the end, not just ten bytes, also checks that the front finishes its side after the
  // refusal.
  EXPECT_EQ(client.ReadUntilClosed().value(), Bytes({
                                                  0x05, 0x07, 0x00,        // VER, REP command not supported, RSV
                                                  0x01,                    // ATYP IPv4
                                                  0x00, 0x00, 0x00, 0x00,  // 0.0.0.0
                                                  0x00, 0x00,              // port 0
                                              }));
  EXPECT_THAT(SocksRecords(log::Level::Error), IsEmpty());
}

// The record comes before the refusal it explains: when it is written,
// nothing of the refusal has reached the client.
TEST_F(SocksFrontTest, RefusedHandshakeEndsWithOneErrorRecordWrittenBeforeTheRefusal) {
  struct Case {
    Bytes sent;
    Bytes answer;
    std::string record;
  };
  const auto cases = std::to_array<Case>({
      {{0x05, 0x01, 0x02},  // user/password only
       {0x05, 0xff},
       "No available handshake method provided by client"},
      {{0x05, 0x00},  // no method at all
       {0x05, 0xff},
       "No available handshake method provided by client"},
      {Concat({kGreeting,
               {0x05, 0x09, 0x00,        // VER, CMD 9 (unknown), RSV
                0x01,                    // ATYP IPv4
                0x7f, 0x00, 0x00, 0x01,  // 127.0.0.1
                0x00, 0x50}}),           // port 80
       {0x05, 0x00},
       make_error_code(socks5::Error::UnknownCommand).message()},
      {{0x04, 0x01, 0x00},  // SOCKS4 version byte
       {},
       make_error_code(socks5::Error::BadVersion).message()},
  });
  FrontHarness front(RunSocksFront, upstream_.Endpoint());
  for (std::size_t i = 0; i < cases.size(); ++i) {
    SCOPED_TRACE(i);
    sink_.Clear();
    SocksTestClient client(front.Endpoint());
    sink_.NoteArrivalAt(log::Level::Error, [&client] { return client.Arrived(); });
    ASSERT_FALSE(client.Write(cases[i].sent));
    ASSERT_TRUE(sink_.WaitForCount(log::Level::Error, log::kSocksTarget, 1));
    // A request refused after the greeting was answered has had that answer.
    EXPECT_EQ(sink_.ArrivedAtLastNote(), cases[i].answer == Bytes({0x05, 0x00}) ? 2u : 0u);
    EXPECT_EQ(client.ReadUntilClosed().value(), cases[i].answer);
    EXPECT_THAT(SocksRecords(log::Level::Error), ElementsAre(cases[i].record));
  }
}

TEST_F(SocksFrontTest, ConnectThroughADirectUpstreamEchoesEveryByteUntilTheClientHalfCloses) {
  TcpEchoServer echo;
  // A working upstream takes the place of the scripted one here; upstream_ still exists in the
  // fixture but the front is never pointed at it.
  const auto upstream = StartDirectUpstream();
  FrontHarness front(RunSocksFront, upstream->Endpoint());
  SocksTestClient client(front.Endpoint());
  ASSERT_FALSE(client.Greet());
  EXPECT_EQ(client.Request(ConnectRequest(echo.endpoint())).value(), kSuccessReply);

  // Several relay buffers' worth, so that both directions wrap around.
  Bytes data(100 * 1024);
  // The values climb by 7 modulo 256, so index 36 holds 252 and index 37 holds 3. Neighbouring
  // bytes always differ and the pattern repeats only after 256, which makes lost or misplaced
  // chunks show up in the comparison.
  for (std::size_t i = 0; i < data.size(); ++i) data[i] = static_cast<std::uint8_t>(i * 7);
  // All 102400 bytes are written before any echo is read, so the returning data has to fit in the
  // buffers along the way. A much larger size could stall this write until its time-out.
  ASSERT_FALSE(client.Write(data));
  ASSERT_FALSE(client.ShutdownSend());
  EXPECT_EQ(client.ReadUntilClosed().value(), data);
  EXPECT_THAT(SocksRecords(log::Level::Error), IsEmpty());
}

TEST_F(SocksFrontTest, QuitEndsTheFrontWithItsRecord) {
  FrontHarness front(RunSocksFront, upstream_.Endpoint());
  EXPECT_FALSE(front.Quit());
  // Read without a wait, so the record has to be in the sink by the time Quit() returns.
  EXPECT_THAT(SocksRecords(log::Level::Info), ElementsAre("quit signal received"));
}

}  // namespace
}  // namespace quorvan::test
