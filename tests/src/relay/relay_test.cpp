#include "relay/relay.h"

#include <algorithm>
#include <array>
#include <chrono>
#include <future>
#include <span>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "scripted_upstream.h"
#include "spawn.h"

namespace quorvan::test {
namespace {

namespace asio = boost::asio;
using boost::system::error_code;
using tcp = asio::ip::tcp;
using RelayResult = boost::system::result<RelayCounts>;

// The relay owns both sockets, as a connection task does.
asio::awaitable<RelayResult> RelayOwning(tcp::socket client, tcp::socket upstream, Bytes client_prefix,
                                         Bytes upstream_prefix) {
  co_return co_await RelayBothWays(client, upstream, client_prefix, upstream_prefix);
}

// The test drives the far end of the client connection and the upstream
// server; the relay runs between them on its own thread.
class RelayTest : public ::testing::Test {
 protected:
  explicit RelayTest(std::chrono::milliseconds peer_timeout = std::chrono::seconds(5))
      : client_peer_({asio::ip::address_v4::loopback(), 0}, peer_timeout),
        upstream_peer_({asio::ip::address_v4::loopback(), 0}, peer_timeout) {}

  std::future<RelayResult> StartRelay(std::string_view client_prefix = {}, std::string_view upstream_prefix = {}) {
    tcp::socket client(loop_.Context());
    client.connect(client_peer_.Endpoint());
    tcp::socket upstream(loop_.Context());
    upstream.connect(upstream_peer_.Endpoint());
    EXPECT_FALSE(client_peer_.Accept());
    EXPECT_FALSE(upstream_peer_.Accept());
    return Spawn(loop_,
                 RelayOwning(std::move(client), std::move(upstream), BytesOf(client_prefix), BytesOf(upstream_prefix)));
  }

  ScriptedUpstream client_peer_;
  ScriptedUpstream upstream_peer_;
  LoopThread loop_;
};

TEST_F(RelayTest, CarriesBothWaysAndPassesEachHalfCloseOn) {
  struct Case {
    bool client_closes_first;
    RelayCounts counts;
  };
  // "PRE" + "hello" + ("more" when the upstream closes first) towards the
  // upstream, "early" + "world" + ("more" when the client closes first) back.
  const auto cases = std::to_array<Case>({{true, {8, 14}}, {false, {12, 10}}});
  for (std::size_t i = 0; i < cases.size(); ++i) {
    SCOPED_TRACE(i);
    auto relay = StartRelay("PRE", "early");
    EXPECT_EQ(client_peer_.ReadExactly(5).value(), BytesOf("early"));
    // Both directions wait idle here; small pieces go on at once.
    ASSERT_FALSE(client_peer_.Write(BytesOf("hello")));
    EXPECT_EQ(upstream_peer_.ReadExactly(8).value(), BytesOf("PREhello"));
    ASSERT_FALSE(upstream_peer_.Write(BytesOf("world")));
    EXPECT_EQ(client_peer_.ReadExactly(5).value(), BytesOf("world"));

    ScriptedUpstream& first = cases[i].client_closes_first ? client_peer_ : upstream_peer_;
    ScriptedUpstream& second = cases[i].client_closes_first ? upstream_peer_ : client_peer_;
    ASSERT_FALSE(first.ShutdownSend());
    EXPECT_EQ(second.ReadUntilClosed().value(), Bytes{});
    ASSERT_FALSE(second.Write(BytesOf("more")));
    EXPECT_EQ(first.ReadExactly(4).value(), BytesOf("more"));
    ASSERT_FALSE(second.ShutdownSend());
    EXPECT_EQ(first.ReadUntilClosed().value(), Bytes{});

    ASSERT_TRUE(ReadyPromptly(relay));
    const RelayResult result = relay.get();
    ASSERT_TRUE(result) << result.error().message();
    EXPECT_EQ(result->client_to_upstream, cases[i].counts.client_to_upstream);
    EXPECT_EQ(result->upstream_to_client, cases[i].counts.upstream_to_client);
  }
}

// Bulk writes fill the relay's reads (which then grow) and single bytes leave
// them short; every byte must still arrive once and in order, each way.
TEST_F(RelayTest, AlternatingBulkAndSingleBytesArriveInOrder) {
  constexpr std::array<std::size_t, 6> kPieces = {700'000, 1, 300'000, 3, 50'000, 1};
  Bytes sent;
  for (const std::size_t piece : kPieces) {
    for (std::size_t i = 0; i < piece; ++i) sent.push_back(static_cast<std::uint8_t>((sent.size() * 7) >> 3));
  }
  for (const bool from_client : {true, false}) {
    SCOPED_TRACE(from_client ? "client to upstream" : "upstream to client");
    auto relay = StartRelay();
    ScriptedUpstream& source = from_client ? client_peer_ : upstream_peer_;
    ScriptedUpstream& sink = from_client ? upstream_peer_ : client_peer_;
    // Each piece is written only once the one before it has reached the
    // sink, so that the relay reads it alone. The writes run on a thread of
    // their own: the bulk pieces outgrow the socket buffers until the sink reads.
    std::size_t offset = 0;
    for (const std::size_t piece : kPieces) {
      const auto bytes = std::span(sent).subspan(offset, piece);
      offset += piece;
      auto written = std::async(std::launch::async, [&source, bytes] { return source.Write(bytes); });
      const auto received = sink.ReadExactly(piece);
      EXPECT_FALSE(written.get());
      ASSERT_TRUE(received) << "piece at " << offset - piece << ": " << received.error().message();
      ASSERT_TRUE(std::equal(received->begin(), received->end(), bytes.begin())) << "piece at " << offset - piece;
    }
    ASSERT_FALSE(source.ShutdownSend());
    EXPECT_EQ(sink.ReadUntilClosed().value(), Bytes{});
    ASSERT_FALSE(sink.ShutdownSend());
    ASSERT_TRUE(ReadyPromptly(relay));
    const RelayResult result = relay.get();
    ASSERT_TRUE(result) << result.error().message();
    EXPECT_EQ(from_client ? result->client_to_upstream : result->upstream_to_client, sent.size());
  }
}

TEST_F(RelayTest, ResetOnEitherSideEndsTheRelayWithAnError) {
  for (const bool client_resets : {true, false}) {
    SCOPED_TRACE(client_resets ? "client resets" : "upstream resets");
    auto relay = StartRelay();
    ScriptedUpstream& resetting = client_resets ? client_peer_ : upstream_peer_;
    ScriptedUpstream& other = client_resets ? upstream_peer_ : client_peer_;
    resetting.Reset();
    // Linux reports the reset to the pending read: the relay fails at once
    // and cancels the silent direction. Wine reports it as end of stream, and
    // the relay fails when it next writes towards the reset side. Either way
    // the other side sees its stream end, and bytes it sends late go nowhere.
    EXPECT_FALSE(other.ExpectClosed());
    (void)other.Write(BytesOf("late"));
    ASSERT_TRUE(ReadyPromptly(relay));
    const RelayResult result = relay.get();
    EXPECT_FALSE(result);
  }
}

// The upstream ends its stream, then resets: the relay's next writes towards
// it fail (a broken pipe on Linux). That ends the relay with an error and
// leaves the process running.
TEST_F(RelayTest, WritingTowardsAPeerThatIsGoneEndsTheRelay) {
  auto relay = StartRelay();
  ASSERT_FALSE(upstream_peer_.ShutdownSend());
  EXPECT_EQ(client_peer_.ReadUntilClosed().value(), Bytes{});
  upstream_peer_.Reset();
  const Bytes bulk(256 * 1024, 0x5a);
  for (int i = 0; i < 4 && relay.wait_for(std::chrono::milliseconds(0)) != std::future_status::ready; ++i) {
    (void)client_peer_.Write(bulk);
  }
  ASSERT_TRUE(ReadyPromptly(relay));
  const RelayResult result = relay.get();
  EXPECT_FALSE(result);
}

// Peers whose blocked writes give up soon, so that a test can fill the
// relay's buffers towards a sink that never reads.
class StalledSinkTest : public RelayTest {
 protected:
  StalledSinkTest() : RelayTest(std::chrono::milliseconds(500)) {}
};

// Back-pressure holds the source's bulk write while the sink reads nothing;
// then the source resets. Neither direction reads from the source meanwhile,
// yet the relay must see the reset and end, releasing both sockets.
TEST_F(StalledSinkTest, SourceThatResetsWhileItsBytesWaitEndsTheRelay) {
#ifdef _WIN32
  GTEST_SKIP() << "Winsock reports a reset only to a receive, and the source still holds unread bytes";
#endif
  const Bytes bulk(64 * 1024 * 1024, 0x5a);
  for (const bool from_client : {true, false}) {
    SCOPED_TRACE(from_client ? "client resets" : "upstream resets");
    auto relay = StartRelay();
    ScriptedUpstream& source = from_client ? client_peer_ : upstream_peer_;
    ASSERT_TRUE(source.Write(bulk)) << "the sink took 64 MiB without reading";
    ASSERT_EQ(relay.wait_for(std::chrono::milliseconds(0)), std::future_status::timeout);
    source.Reset();
    ASSERT_TRUE(ReadyPromptly(relay));
    EXPECT_FALSE(relay.get());
  }
}

}  // namespace
}  // namespace quorvan::test
