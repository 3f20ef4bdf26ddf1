// What a SOCKS5 client sees when its request cannot be served: a reply with
// the cause's code, a deadline on a client that never finishes its request,
// and an upstream connection freed as soon as its client has gone.
#include <chrono>
#include <functional>
#include <string>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <boost/asio/ip/tcp.hpp>

#include "base/log.h"
#include "front_harness.h"
#include "full_backlog_listener.h"
#include "refusing_port.h"
#include "socks2socks/socks2socks.h"
#include "socks5/client_messages.h"
#include "socks5/socks5_error.h"
#include "socks_front_fixture.h"
#include "socks_test_client.h"

namespace quorvan::test {
namespace {

namespace asio = boost::asio;
using ::testing::ElementsAre;
using ::testing::StartsWith;
using namespace std::chrono_literals;

// ConnectRecord spells out this destination as example.test:443 (0x01bb is 443), so the two have
// to change together.
const Bytes kConnectToExample = {
    0x05, 0x01, 0x00,                                                           // VER, CMD connect, RSV
    0x03, 0x0c,                                                                 // ATYP domain name, 12 bytes
    'e',  'x',  'a',  'm', 'p', 'l', 'e', '.', 't', 'e', 's', 't', 0x01, 0xbb,  // port 443
};

// VER, REP, RSV, then BND 0.0.0.0:0.
Bytes FailureReply(std::uint8_t code) { return {0x05, code, 0x00, 0x01, 0, 0, 0, 0, 0, 0}; }

// The record of a reply the upstream gave about the target.
std::string ConnectRecord(const std::string& cause, const asio::ip::tcp::endpoint& upstream) {
  return cause + " (CONNECT example.test:443 through upstream " + EndpointText(upstream) + ")";
}

// The record of a failure of the upstream server itself.
std::string UpstreamRecord(const asio::ip::tcp::endpoint& upstream, const std::string& cause) {
  return "upstream SOCKS5 server " + EndpointText(upstream) + ": " + cause + " (CONNECT example.test:443)";
}

using SocksFailureTest = SocksFrontFixture;

// A reply code the upstream gave for the target passes through; a failure of
// the upstream server itself is X'01', since X'04' or X'05' would blame the
// target.
TEST_F(SocksFailureTest, FailedUpstreamIsAnsweredWithTheCodeOfWhoFailed) {
  struct Case {
    const char* name;
    std::function<void(ScriptedUpstream&)> play;
    std::uint8_t reply;
    std::string record;
  };
  const auto target = [&](socks5::Error error) {
    return ConnectRecord(make_error_code(error).message(), upstream_.Endpoint());
  };
  const Case cases[] = {
      {"upstream replies X'02'",
       [](ScriptedUpstream& up) { ASSERT_TRUE(up.ServeConnect(socks5::ReplyCode::NotAllowed)); }, 0x02,
       target(socks5::Error::ReplyNotAllowed)},
      {"upstream replies X'04'",
       [](ScriptedUpstream& up) { ASSERT_TRUE(up.ServeConnect(socks5::ReplyCode::HostUnreachable)); }, 0x04,
       target(socks5::Error::ReplyHostUnreachable)},
      {"upstream replies X'05'",
       [](ScriptedUpstream& up) { ASSERT_TRUE(up.ServeConnect(socks5::ReplyCode::ConnectionRefused)); }, 0x05,
       target(socks5::Error::ReplyConnectionRefused)},
      {"upstream takes no method",
       [](ScriptedUpstream& up) {
         ASSERT_TRUE(up.ReadExactly(3));
         ASSERT_FALSE(up.Write(Bytes{0x05, 0xff}));
       },
       0x01, UpstreamRecord(upstream_.Endpoint(), "the upstream SOCKS5 server requires a username and password")},
      {"upstream stays silent past the negotiation deadline",
       [](ScriptedUpstream& up) { ASSERT_TRUE(up.ReadExactly(3)); }, 0x01,
       UpstreamRecord(upstream_.Endpoint(), "timed out")},
  };
  Deadlines deadlines;
  deadlines.upstream_negotiation = 300ms;
  FrontHarness front(RunSocksFront, upstream_.Endpoint(), {asio::ip::address_v4::loopback(), 0}, deadlines);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    sink_.Clear();
    SocksTestClient client(front.Endpoint());
    ASSERT_FALSE(client.Greet());
    ASSERT_FALSE(client.Write(kConnectToExample));
    ASSERT_FALSE(upstream_.Accept());
    ASSERT_NO_FATAL_FAILURE(c.play(upstream_));
    EXPECT_EQ(client.ReadUntilClosed().value(), FailureReply(c.reply));
    // The failed upstream connection is not kept.
    EXPECT_FALSE(upstream_.ExpectClosed());
    ASSERT_TRUE(sink_.WaitForCount(log::Level::Error, log::kSocksTarget, 1));
    EXPECT_THAT(SocksRecords(log::Level::Error), ElementsAre(c.record));
  }
}

TEST_F(SocksFailureTest, UpstreamThatCannotBeReachedIsAnsweredWithX01) {
  const RefusingLoopbackPort refusing;
  FullBacklogListener unanswering;
  ASSERT_TRUE(unanswering.Full());
  struct Case {
    const char* name;
    asio::ip::tcp::endpoint upstream;
    std::string cause;
  };
  const Case cases[] = {
      {"refused", refusing.Endpoint(), "connection refused"},
      {"not connected within the connect bound", unanswering.Endpoint(), "timed out"},
  };
  Deadlines deadlines;
  deadlines.upstream_connect = 300ms;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    sink_.Clear();
    FrontHarness front(RunSocksFront, c.upstream, {asio::ip::address_v4::loopback(), 0}, deadlines);
    SocksTestClient client(front.Endpoint());
    ASSERT_FALSE(client.Greet());
    ASSERT_FALSE(client.Write(kConnectToExample));
    EXPECT_EQ(client.ReadUntilClosed().value(), FailureReply(0x01));
    ASSERT_TRUE(sink_.WaitForCount(log::Level::Error, log::kSocksTarget, 1));
    EXPECT_THAT(SocksRecords(log::Level::Error), ElementsAre(UpstreamRecord(c.upstream, c.cause)));
  }
}

// Bytes of a name that no host name holds but that pass the name check
// (invalid UTF-8, a C1 control) are escaped in the record; valid UTF-8 stays.
TEST_F(SocksFailureTest, NameFromTheClientIsEscapedInTheRecord) {
  FrontHarness front(RunSocksFront, upstream_.Endpoint());
  const TargetAddress name = DomainAddress{"evil\xff\xc2\x9b\xc3\xa9.test", 443};
  SocksTestClient client(front.Endpoint());
  ASSERT_FALSE(client.Greet());
  ASSERT_FALSE(client.Write(socks5::EncodeRequest(socks5::Command::Connect, name).value().Span()));
  ASSERT_FALSE(upstream_.Accept());
  ASSERT_TRUE(upstream_.ServeConnect(socks5::ReplyCode::HostUnreachable));
  EXPECT_EQ(client.ReadUntilClosed().value(), FailureReply(0x04));
  ASSERT_TRUE(sink_.WaitForCount(log::Level::Error, log::kSocksTarget, 1));
  EXPECT_THAT(SocksRecords(log::Level::Error),
              ElementsAre("SOCKS5 server replied: host unreachable (CONNECT evil\\xff\\xc2\\x9b\xc3\xa9.test:443 "
                          "through upstream " +
                          EndpointText(upstream_.Endpoint()) + ")"));
}

TEST_F(SocksFailureTest, ClientThatNeverFinishesItsRequestIsDroppedAtTheDeadline) {
  struct Case {
    const char* name;
    Bytes sent;
    Bytes answered;
  };
  // The first case announces one method and never sends it, so nothing is answered. The second
  // holds a complete greeting, answered with 05 00, and then a request that announces a 12-byte
  // name but stops after two.
  const Case cases[] = {
      {"half a greeting", {0x05, 0x01}, {}},
      {"half a request", {0x05, 0x01, 0x00, 0x05, 0x01, 0x00, 0x03, 0x0c, 'e', 'x'}, {0x05, 0x00}},
  };
  Deadlines deadlines;
  // One deadline covers both steps: finishing the greeting doesn't save the second case, and both
  // end with the same record.
  deadlines.socks_request = 200ms;
  FrontHarness front(RunSocksFront, upstream_.Endpoint(), {asio::ip::address_v4::loopback(), 0}, deadlines);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    sink_.Clear();
    SocksTestClient client(front.Endpoint());
    ASSERT_FALSE(client.Write(c.sent));
    EXPECT_EQ(client.ReadUntilClosed().value(), c.answered);
    ASSERT_TRUE(sink_.WaitForCount(log::Level::Error, log::kSocksTarget, 1));
    EXPECT_THAT(SocksRecords(log::Level::Error),
                ElementsAre("timed out waiting for the client's SOCKS5 greeting and request"));
  }
}

TEST_F(SocksFailureTest, ClientThatLeavesWhileTheUpstreamIsSilentFreesTheUpstreamConnection) {
  // The default deadlines are far beyond this test: only the client's close
  // can end each wait.
  FrontHarness front(RunSocksFront, upstream_.Endpoint());
  // Later rounds show that the front still serves new clients after an abandoned one.
  for (int i = 0; i < 3; ++i) {
    SCOPED_TRACE(i);
    sink_.Clear();
    SocksTestClient client(front.Endpoint());
    ASSERT_FALSE(client.Greet());
    ASSERT_FALSE(client.Write(kConnectToExample));
    ASSERT_FALSE(upstream_.Accept());
    // Taking the greeting and not answering leaves the front waiting for the upstream's method
    // selection, which is the state the client's close has to interrupt.
    ASSERT_TRUE(upstream_.ReadExactly(3));
    client.Close();
    EXPECT_FALSE(upstream_.ExpectClosed());
    ASSERT_TRUE(sink_.WaitForCount(log::Level::Error, log::kSocksTarget, 1));
    // Only the start is compared; whatever the record adds after it is left open.
    EXPECT_THAT(SocksRecords(log::Level::Error),
                ElementsAre(StartsWith("client closed the connection while the upstream server was answering")));
  }
}

}  // namespace
}  // namespace quorvan::test
