// What the client of a forwarded request receives, byte for byte: interim
// responses ahead of the final one, the bound on them, a 101 that turns the
// connection into a tunnel, and the answer to a request body that breaks
// after its head went on.
#include <array>
#include <chrono>
#include <cstddef>
#include <string>
#include <string_view>

#include <fmt/format.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "http2socks/http_forward.h"
#include "scripted_http_front.h"

namespace quorvan::test {
namespace {

using testing::ElementsAre;
using testing::IsEmpty;
using testing::StartsWith;

const PlainRequest kGet = PlainRequestTo("GET", "origin.test", "/");
const PlainRequest kChunkedPost = PlainRequestTo("POST", "origin.test", "/", "Transfer-Encoding: chunked\r\n\r\n");
constexpr std::string_view kOk = "HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nok";
constexpr std::string_view kEarlyHints = "HTTP/1.1 103 Early Hints\r\nLink: </style.css>; rel=preload\r\n\r\n";

std::string Repeated(std::string_view text, std::size_t times) {
  std::string repeated;
  for (std::size_t i = 0; i < times; ++i) repeated += text;
  return repeated;
}

std::string SwitchingTo(std::string_view protocol) {
  return fmt::format("HTTP/1.1 101 Switching Protocols\r\nConnection: Upgrade\r\nUpgrade: {}\r\n\r\n", protocol);
}

TEST_F(HttpFrontTest, ExpectContinueIsTheOriginsToAnswerAndItsContinueIsRelayed) {
  HttpTestClient client(front_.Endpoint());
  const PlainRequest head =
      PlainRequestTo("PUT", "origin.test", "/f", "Content-Length: 4\r\nExpect: 100-continue\r\n\r\n");
  ASSERT_FALSE(client.Write(head.sent));
  // The head goes on at once, expectation and all, without waiting for the
  // body the client holds back.
  ASSERT_FALSE(upstream_.Accept());
  ASSERT_TRUE(upstream_.ServeConnect());
  EXPECT_EQ(TextOf(upstream_.ReadExactly(head.forwarded.size()).value()), head.forwarded);
  ASSERT_FALSE(upstream_.Write(BytesOf("HTTP/1.1 100 Continue\r\n\r\n")));
  EXPECT_EQ(client.ReadUntil("\r\n\r\n").value(), "HTTP/1.1 100 Continue\r\n\r\n");

  ASSERT_FALSE(client.Write("data"));
  EXPECT_EQ(TextOf(upstream_.ReadExactly(4).value()), "data");
  ASSERT_FALSE(upstream_.Write(BytesOf("HTTP/1.1 201 Created\r\nContent-Length: 0\r\n\r\n")));
  EXPECT_EQ(client.ReadResponse().value(), "HTTP/1.1 201 Created\r\nContent-Length: 0\r\n\r\n");
  EXPECT_THAT(Messages(log::Level::Error), IsEmpty());
}

TEST_F(HttpFrontTest, InterimResponsesGoAheadOfTheFinalOneToAnHttp11Client) {
  struct Case {
    PlainRequest request;
    std::string origin_sends;
    std::string client_receives;
  };
  const auto cases = std::to_array<Case>({
      {kGet, fmt::format("{}{}", kEarlyHints, kOk), fmt::format("{}{}", kEarlyHints, kOk)},
      {kGet, fmt::format("HTTP/1.1 102 Processing\r\n\r\n{}{}", kEarlyHints, kOk),
       fmt::format("HTTP/1.1 102 Processing\r\n\r\n{}{}", kEarlyHints, kOk)},
      // RFC 9110 §15.2: an HTTP/1.0 client is never sent a 1xx.
      {{"GET http://origin.test/ HTTP/1.0\r\n\r\n", "GET / HTTP/1.0\r\nHost: origin.test\r\n\r\n"},
       fmt::format("HTTP/1.1 100 Continue\r\n\r\n{}{}", kEarlyHints, kOk),
       std::string(kOk)},
  });
  for (std::size_t i = 0; i < cases.size(); ++i) {
    SCOPED_TRACE(testing::Message() << "case " << i);
    HttpTestClient client(front_.Endpoint());
    ASSERT_FALSE(client.Write(cases[i].request.sent));
    ServeForwarded("origin.test", 80, cases[i].request.forwarded, cases[i].origin_sends);
    EXPECT_EQ(client.ReadExactly(cases[i].client_receives.size()).value(), cases[i].client_receives);
  }
  EXPECT_THAT(Messages(log::Level::Error), IsEmpty());
}

TEST_F(HttpFrontTest, EndlessOrUnaskedInterimResponsesAre502) {
  struct Case {
    std::string origin_sends;
    std::string interim_relayed;
    std::string_view cause;
  };
  const auto cases = std::to_array<Case>({
      // The 1xx already relayed are interim: a 502 can still be the final answer.
      {Repeated(kEarlyHints, 1000), Repeated(kEarlyHints, kMaxInterimResponses),
       "too many interim (1xx) responses (over 32)"},
      {fmt::format("{}{}", kEarlyHints, SwitchingTo("websocket")), std::string(kEarlyHints),
       "switching protocols that the request did not ask for"},
  });
  for (std::size_t i = 0; i < cases.size(); ++i) {
    SCOPED_TRACE(testing::Message() << "case " << i);
    sink_.Clear();
    HttpTestClient client(front_.Endpoint());
    ASSERT_FALSE(client.Write(kGet.sent));
    ServeForwarded("origin.test", 80, kGet.forwarded, cases[i].origin_sends);
    const std::string cause = fmt::format("origin.test:80: {}", cases[i].cause);
    EXPECT_EQ(client.ReadUntilClosed().value(),
              fmt::format("{}HTTP/1.1 502 Bad Gateway\r\nConnection: close\r\nContent-Length: {}\r\n\r\n{}\n",
                          cases[i].interim_relayed, cause.size() + 1, cause));
    EXPECT_FALSE(upstream_.ExpectClosed());
    ASSERT_TRUE(sink_.WaitForCount(log::Level::Error, kTarget, 1));
    EXPECT_THAT(Messages(log::Level::Error), ElementsAre(ServiceError(client, "error from user's Service: " + cause)));
  }
}

TEST_F(HttpFrontTest, RelayedSwitchingProtocolsTurnsTheConnectionIntoATunnel) {
  HttpTestClient client(front_.Endpoint());
  const PlainRequest upgrade =
      PlainRequestTo("GET", "origin.test", "/chat", "Connection: Upgrade\r\nUpgrade: websocket\r\n\r\n");
  const std::string switching = SwitchingTo("websocket");
  // Each side's first bytes of the new protocol come in the same write as its
  // head, so they wait in the front's buffers when the switch happens.
  ASSERT_FALSE(client.Write(upgrade.sent + "client first"));
  ServeForwarded("origin.test", 80, upgrade.forwarded, switching + "origin first");
  EXPECT_EQ(client.ReadExactly(switching.size() + 12).value(), fmt::format("{}origin first", switching));
  EXPECT_EQ(TextOf(upstream_.ReadExactly(12).value()), "client first");

  // Bytes that look like a request are the tunnel's too.
  ASSERT_FALSE(client.Write(kGet.sent));
  EXPECT_EQ(TextOf(upstream_.ReadExactly(kGet.sent.size()).value()), kGet.sent);
  constexpr std::string_view kNoResponse = "HTTP/1.1 999 not a response\r\n\r\n";
  ASSERT_FALSE(upstream_.Write(BytesOf(kNoResponse)));
  EXPECT_EQ(client.ReadExactly(kNoResponse.size()).value(), kNoResponse);

  ASSERT_FALSE(client.ShutdownSend());
  EXPECT_THAT(upstream_.ReadUntilClosed().value(), IsEmpty());
  upstream_.Close();
  EXPECT_THAT(client.ReadUntilClosed().value(), IsEmpty());
  EXPECT_TRUE(front_.WaitForTasksToEnd());
  EXPECT_THAT(Messages(log::Level::Debug),
              testing::Contains(fmt::format("client wrote {} bytes and received {} bytes", 12 + kGet.sent.size(),
                                            12 + kNoResponse.size())));
  EXPECT_THAT(Messages(log::Level::Error), IsEmpty());
}

// RFC 9110 §7.8: the request that asks for the switch ends in HTTP/1.1, so a
// body still to come goes on as a body before the tunnel begins.
TEST_F(HttpFrontTest, UpgradeRequestBodyStillToComeGoesOutWholeBeforeTheTunnel) {
  HttpTestClient client(front_.Endpoint());
  const PlainRequest head =
      PlainRequestTo("POST", "origin.test", "/", "Connection: Upgrade\r\nUpgrade: h2c\r\nContent-Length: 10\r\n\r\n");
  const std::string switching = SwitchingTo("h2c");
  ASSERT_FALSE(client.Write(head.sent + "first"));
  ServeForwarded("origin.test", 80, head.forwarded + "first", switching);
  EXPECT_EQ(client.ReadExactly(switching.size()).value(), switching);

  // The rest of the body and the first tunnel bytes in one write.
  ASSERT_FALSE(client.Write("half!tunnel"));
  EXPECT_EQ(TextOf(upstream_.ReadExactly(11).value()), "half!tunnel");
  ASSERT_FALSE(upstream_.Write(BytesOf("back")));
  EXPECT_EQ(client.ReadExactly(4).value(), "back");
  EXPECT_THAT(Messages(log::Level::Error), IsEmpty());
}

TEST_F(HttpFrontTest, RequestBodyThatBreaksIsAnswered400AndEndsBothConnections) {
  struct Case {
    std::string_view broken;
    std::string_view cause;
  };
  const auto cases = std::to_array<Case>({
      {"10000000000000000\r\n", "bad chunk"},  // a size over 64 bits
      // Read as a last chunk, so it fails once the trailer section ends.
      {"0x5\r\nhello\r\n0\r\n\r\n", "bad chunk extension"},
      {"5;name=value\nhello\r\n", "bad chunk extension"},  // a bare LF
      {"zz\r\n", "bad chunk"},
  });
  for (std::size_t i = 0; i < cases.size(); ++i) {
    SCOPED_TRACE(testing::Message() << "case " << i << ": " << cases[i].broken);
    sink_.Clear();
    HttpTestClient client(front_.Endpoint());
    // The record comes first: when it is written, the 400 has not arrived.
    sink_.NoteArrivalAt(log::Level::Error, [&client] { return client.Arrived(); });
    ASSERT_FALSE(client.Write(fmt::format("{}5\r\nhello\r\n{}", kChunkedPost.sent, cases[i].broken)));
    ASSERT_FALSE(upstream_.Accept());
    ASSERT_TRUE(upstream_.ServeConnect());
    // The origin's half a request ends with the connection.
    EXPECT_EQ(TextOf(upstream_.ReadUntilClosed().value()), fmt::format("{}5\r\nhello\r\n", kChunkedPost.forwarded));
    ASSERT_TRUE(sink_.WaitForCount(log::Level::Error, kTarget, 1));
    EXPECT_EQ(sink_.ArrivedAtLastNote(), 0u);
    EXPECT_EQ(client.ReadUntilClosed().value(),
              "HTTP/1.1 400 Bad Request\r\nContent-Length: 0\r\nConnection: close\r\n\r\n");
    EXPECT_THAT(Messages(log::Level::Error),
                ElementsAre(ServiceError(client, fmt::format("error from user's Service: origin.test:80: request "
                                                             "from the client: {}",
                                                             cases[i].cause))));
  }
}

TEST_F(HttpFrontTest, RequestBodyThatBreaksAfterTheResponseBeganEndsBothConnections) {
  HttpTestClient client(front_.Endpoint());
  constexpr std::string_view kResponseHead = "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n";
  ASSERT_FALSE(client.Write(kChunkedPost.sent));
  ServeForwarded("origin.test", 80, kChunkedPost.forwarded, kResponseHead);
  EXPECT_EQ(client.ReadUntil("\r\n\r\n").value(), kResponseHead);

  ASSERT_FALSE(client.Write("zz\r\n"));
  // No 400 behind a response that has begun: the client sees it cut short.
  EXPECT_THAT(client.ReadUntilClosed().value(), IsEmpty());
  EXPECT_THAT(upstream_.ReadUntilClosed().value(), IsEmpty());
}

// The origin takes the head and reads nothing more, so back-pressure holds
// the client's upload; then the client resets. Nothing reads from the client
// meanwhile, yet the front must see the reset and end the origin's connection.
TEST_F(HttpFrontTest, ClientThatResetsWhileItsUploadWaitsEndsTheOriginsConnection) {
#ifdef _WIN32
  GTEST_SKIP() << "Winsock reports a reset only to a receive, and the client still holds unread bytes";
#endif
  constexpr std::size_t kBodySize = 64 * 1024 * 1024;
  const PlainRequest post =
      PlainRequestTo("POST", "origin.test", "/", fmt::format("Content-Length: {}\r\n\r\n", kBodySize));
  HttpTestClient client(front_.Endpoint(), std::chrono::milliseconds(500));
  ASSERT_FALSE(client.Write(post.sent));
  ASSERT_FALSE(upstream_.Accept());
  ASSERT_TRUE(upstream_.ServeConnect());
  ASSERT_EQ(TextOf(upstream_.ReadExactly(post.forwarded.size()).value()), post.forwarded);
  ASSERT_TRUE(client.Write(std::string(kBodySize, 'x'))) << "the front took 64 MiB that the origin never read";
  client.Reset();
  // Before the origin reads anything more: reading would let the upload go on,
  // and its next read from the client would see the reset anyway.
  EXPECT_TRUE(front_.WaitForTasksToEnd());
  const auto received = upstream_.ReadUntilClosed();
  ASSERT_TRUE(received) << "the origin's connection outlived the client: " << received.error().message();
  EXPECT_LT(received->size(), kBodySize);
}

}  // namespace
}  // namespace quorvan::test
