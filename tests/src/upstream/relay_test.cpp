#include "upstream/relay.h"

#include <memory>
#include <string>

#include <gtest/gtest.h>

#include "scripted_upstream.h"
#include "spawn.h"

namespace quorvan::test {
namespace {

namespace asio = boost::asio;
using boost::system::error_code;
using tcp = asio::ip::tcp;
using RelayResult = boost::system::result<RelayCounts>;

// The relay owns both streams, as a connection task does.
asio::awaitable<RelayResult> RelayOwning(tcp::socket client, std::unique_ptr<UpstreamStream> upstream,
                                         Bytes client_prefix) {
  co_return co_await RelayBothWays(client, *upstream, client_prefix);
}

// The test drives the far end of the client connection and the upstream
// server; the relay runs between them on its own thread.
class RelayTest : public ::testing::Test {
 protected:
  std::future<RelayResult> StartRelay(std::string_view client_prefix = {}) {
    tcp::socket client(loop_.Context());
    client.connect(client_peer_.Endpoint());
    auto upstream = std::make_unique<UpstreamStream>(loop_.Context(), kUpstreamBufferSize, kUpstreamBufferSize);
    upstream->next_layer().connect(upstream_peer_.Endpoint());
    EXPECT_FALSE(client_peer_.Accept());
    EXPECT_FALSE(upstream_peer_.Accept());
    return Spawn(loop_, RelayOwning(std::move(client), std::move(upstream), BytesOf(client_prefix)));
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
  // upstream, "world" + ("more" when the client closes first) back.
  const auto cases = std::to_array<Case>({{true, {8, 9}}, {false, {12, 5}}});
  for (std::size_t i = 0; i < cases.size(); ++i) {
    SCOPED_TRACE(i);
    auto relay = StartRelay("PRE");
    ASSERT_FALSE(client_peer_.Write(BytesOf("hello")));
    // Small pieces arrive without waiting for the upstream write buffer to fill.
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

}  // namespace
}  // namespace quorvan::test
