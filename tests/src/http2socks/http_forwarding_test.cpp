// Plain forwarding through a real direct SOCKS5 server to an origin server:
// bodies in both directions arrive intact, whatever their size and framing.
#include <cstddef>
#include <memory>
#include <string>

#include <fmt/format.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "base/target_address.h"
#include "direct_upstream.h"
#include "front_harness.h"
#include "http2socks/http2socks.h"
#include "http_test_client.h"
#include "origin_server.h"

namespace quorvan::test {
namespace {

using testing::Contains;
using testing::Pair;

// Distinct bytes at every offset, so that a lost or repeated piece shows.
std::string PatternedBody(std::size_t size) {
  std::string body(size, '\0');
  // The first term repeats every 26 bytes, as 7 and 26 share no factor; the second moves the
  // pattern on by one letter every 8191 bytes. Offset 8191 thus holds 'i' where the first term
  // alone would give 'h'.
  for (std::size_t i = 0; i < size; ++i) body[i] = static_cast<char>('a' + (i * 7 + i / 8191) % 26);
  return body;
}

class HttpForwardingTest : public testing::Test {
 protected:
  // Must stay above the front, whose initializer reads this server's endpoint. Members are
  // destroyed in reverse, so the front also goes first.
  std::unique_ptr<zeq::DirectSocks5Server> socks_ = StartDirectUpstream();
  FrontHarness front_{RunHttpFront, socks_->Endpoint()};
};

TEST_F(HttpForwardingTest, ChunkedRequestBodyReachesTheOriginIntact) {
  OriginServer origin([](const OriginRequest& request) { return MakeOriginResponse("stored " + request.body); });
  HttpTestClient client(front_.Endpoint());
  ASSERT_FALSE(
      client.Write(fmt::format("POST http://{0}/upload HTTP/1.1\r\nHost: {0}\r\ntransfer-encoding: chunked\r\n\r\n",
                               EndpointText(origin.Endpoint()))));
  // Pieces in separate writes, as a client streams them.
  for (std::string_view piece : {"5\r\nhello\r\n", "7\r\n, world\r\n", "1\r\n!\r\n", "0\r\n\r\n"}) {
    ASSERT_FALSE(client.Write(piece));
  }
  EXPECT_EQ(client.ReadResponse().value(), "HTTP/1.1 200 OK\r\nContent-Length: 20\r\n\r\nstored hello, world!");

  auto requests = origin.Requests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_TRUE(requests[0].chunked);
  EXPECT_THAT(requests[0].headers, Contains(Pair("transfer-encoding", "chunked")));
  EXPECT_EQ(requests[0].body, "hello, world!");
}

TEST_F(HttpForwardingTest, LargeResponseBodyStreamsToTheClientIntact) {
  const std::string body = PatternedBody(6 * 1024 * 1024 + 13);
  OriginServer origin([&body](const OriginRequest&) { return MakeOriginResponse(body); });
  HttpTestClient client(front_.Endpoint());
  ASSERT_FALSE(
      client.Write(fmt::format("GET http://{0}/large HTTP/1.1\r\nHost: {0}\r\n\r\n", EndpointText(origin.Endpoint()))));

  EXPECT_EQ(client.ReadUntil("\r\n\r\n").value(),
            fmt::format("HTTP/1.1 200 OK\r\nContent-Length: {}\r\n\r\n", body.size()));
  auto received = client.ReadExactly(body.size());
  ASSERT_TRUE(received) << received.error().message();
  EXPECT_TRUE(*received == body) << "the body differs from the origin's";
}

}  // namespace
}  // namespace quorvan::test
