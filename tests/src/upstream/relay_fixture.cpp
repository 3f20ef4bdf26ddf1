/*
 * Connects a relay between two scripted peers and pushes patterned bytes through it. StartRelay
 * has to come first, since it makes and accepts both connections; ExpectCarried then carries one
 * direction to its end of stream, so it can run once per direction and relay. The relay's future
 * becomes ready after both directions have ended or the relay has failed.
 */
#include "relay_fixture.h"

#include <algorithm>
#include <array>
#include <chrono>
#include <thread>

namespace quorvan::test {
namespace {

namespace asio = boost::asio;
using boost::system::error_code;
using tcp = asio::ip::tcp;

// One round is 1,050,005 bytes. MixedPieces and ExpectCarried share the table, so a buffer from
// the former is written in exactly these six pieces.
constexpr std::array<std::size_t, 6> kPieces = {700'000, 1, 300'000, 3, 50'000, 1};

// The relay owns both sockets, as a connection task does.
asio::awaitable<RelayResult> RelayOwning(tcp::socket client, tcp::socket upstream, Bytes client_prefix,
                                         Bytes upstream_prefix, RelayMethod method) {
  // Awaiting here keeps the sockets and prefixes alive in this coroutine's frame until the relay
  // is done with them.
  co_return co_await RelayBothWays(client, upstream, client_prefix, upstream_prefix, method);
}

}  // namespace

Bytes MixedPieces() {
  Bytes bytes;
  for (const std::size_t piece : kPieces) {
    // The value follows from the index, (i * 7) >> 3 cut to a byte: 0, 0, 1, 2, 3, 4, 5, 6, 7, 7
    // for the first ten.
    for (std::size_t i = 0; i < piece; ++i) bytes.push_back(static_cast<std::uint8_t>((bytes.size() * 7) >> 3));
  }
  return bytes;
}

std::future<RelayResult> RelayFixture::StartRelay(RelayMethod method, std::string_view client_prefix,
                                                  std::string_view upstream_prefix) {
  tcp::socket client(loop_.Context());
  // The kernel completes the handshake from the listen queue, so this blocking connect returns
  // before Accept is called below.
  client.connect(client_peer_.Endpoint());
  tcp::socket upstream(loop_.Context());
  upstream.connect(upstream_peer_.Endpoint());
  EXPECT_FALSE(client_peer_.Accept());
  EXPECT_FALSE(upstream_peer_.Accept());
  return Spawn(loop_, RelayOwning(std::move(client), std::move(upstream), BytesOf(client_prefix),
                                  BytesOf(upstream_prefix), method));
}

void RelayFixture::ExpectCarried(std::span<const std::uint8_t> bytes, ScriptedUpstream& source,
                                 ScriptedUpstream& sink) {
  // The writer runs on its own thread: the bulk pieces outgrow the socket
  // buffers until the sink reads.
  auto writer = std::async(std::launch::async, [&] {
    std::size_t offset = 0;
    for (std::size_t i = 0; offset < bytes.size(); ++i) {
      // Starts the table again for longer input and cuts the last piece to what is left.
      const std::size_t piece = std::min(kPieces[i % kPieces.size()], bytes.size() - offset);
      if (error_code error = source.Write(bytes.subspan(offset, piece))) return error;
      offset += piece;
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return source.ShutdownSend();
  });
  const auto received = sink.ReadUntilClosed();
  EXPECT_FALSE(writer.get());
  ASSERT_TRUE(received) << received.error().message();
  EXPECT_TRUE(std::ranges::equal(*received, bytes))
      << "received " << received->size() << " of " << bytes.size() << " bytes";
}

}  // namespace quorvan::test
