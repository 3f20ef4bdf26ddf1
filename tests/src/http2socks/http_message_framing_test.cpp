// What the HTTP front lets through of a message whose framing could be read
// more than one way, broken bodies, and heads near the size limit, seen on
// the wire on both sides.
#include <array>
#include <string>
#include <string_view>

#include <fmt/format.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "scripted_http_front.h"

namespace quorvan::test {
namespace {

using testing::ElementsAre;
using testing::IsEmpty;

constexpr std::string_view kAmbiguous = "ambiguous message framing (Transfer-Encoding and Content-Length)";

struct Framing {
  std::string_view fields;
  std::string_view cause;
};

std::string BadGateway(std::string_view cause) {
  return fmt::format("HTTP/1.1 502 Bad Gateway\r\nConnection: close\r\nContent-Length: {}\r\n\r\n{}\n",
                     cause.size() + 1, cause);
}

TEST_F(HttpFrontTest, RequestWithAmbiguousFramingIs400AndNothingIsForwarded) {
  // Some of them the HTTP parser refuses already, with its own words.
  const auto framings = std::to_array<Framing>({
      {"Transfer-Encoding: x\r\nTransfer-Encoding: chunked\r\n", kAmbiguous},
      {"Transfer-Encoding: chunked\r\nContent-Length: 5\r\n", "bad Content-Length"},
      {"Transfer-Encoding: chunked, gzip\r\n", kAmbiguous},
      {"Content-Length: 5\r\nContent-Length: 6\r\n", "multiple Content-Length"},
      {"Content-Length: 5x\r\n", "bad Content-Length"},
  });
  for (std::size_t i = 0; i < framings.size(); ++i) {
    SCOPED_TRACE(testing::Message() << "case " << i << ": " << framings[i].fields);
    sink_.Clear();
    HttpTestClient client(front_.Endpoint());
    // The tail would be a second, smuggled request to an origin that read
    // the body's end the other way.
    ASSERT_FALSE(client.Write(fmt::format(
        "POST http://origin.test/ HTTP/1.1\r\nHost: origin.test\r\n{}\r\n0\r\n\r\nGET /smuggled HTTP/1.1\r\n\r\n",
        framings[i].fields)));
    EXPECT_EQ(client.ReadUntilClosed().value(),
              "HTTP/1.1 400 Bad Request\r\nContent-Length: 0\r\nConnection: close\r\n\r\n");
    ASSERT_TRUE(sink_.WaitForCount(log::Level::Error, kTarget, 1));
    EXPECT_THAT(Messages(log::Level::Error), ElementsAre(ServiceError(client, framings[i].cause)));
  }
  // None of them opened an upstream connection: the first one is this request's.
  HttpTestClient client(front_.Endpoint());
  const PlainRequest good = PlainRequestTo("GET", "origin.test", "/ok");
  ASSERT_FALSE(client.Write(good.sent));
  ServeForwarded("origin.test", 80, good.forwarded, "HTTP/1.1 204 No Content\r\n\r\n");
  EXPECT_EQ(client.ReadResponse().value(), "HTTP/1.1 204 No Content\r\n\r\n");
}

// The record comes before the 502: when it is written, nothing has reached
// the client.
TEST_F(HttpFrontTest, ResponseWithAmbiguousFramingIs502AfterItsRecordAndClosesTheClient) {
  const auto framings = std::to_array<Framing>({
      {"Transfer-Encoding: x\r\nTransfer-Encoding: chunked\r\n", kAmbiguous},
      {"Transfer-Encoding: chunked\r\nContent-Length: 5\r\n", "bad Content-Length"},
      {"Content-Length: 2\r\nContent-Length: 3\r\n", "multiple Content-Length"},
  });
  const PlainRequest request = PlainRequestTo("GET", "origin.test", "/");
  for (std::size_t i = 0; i < framings.size(); ++i) {
    SCOPED_TRACE(testing::Message() << "case " << i << ": " << framings[i].fields);
    sink_.Clear();
    HttpTestClient client(front_.Endpoint());
    sink_.NoteArrivalAt(log::Level::Error, [&client] { return client.Arrived(); });
    ASSERT_FALSE(client.Write(request.sent));
    // Read one way, the body holds a whole second response for the client's
    // keep-alive stream.
    ServeForwarded("origin.test", 80, request.forwarded,
                   fmt::format("HTTP/1.1 200 OK\r\n{}\r\n0\r\n\r\nHTTP/1.1 200 OK\r\nContent-Length: 0\r\n\r\n",
                               framings[i].fields));
    const std::string cause = fmt::format("origin.test:80: {}", framings[i].cause);
    ASSERT_TRUE(sink_.WaitForCount(log::Level::Error, kTarget, 1));
    EXPECT_EQ(sink_.ArrivedAtLastNote(), 0u);
    EXPECT_EQ(client.ReadUntilClosed().value(), BadGateway(cause));
    EXPECT_THAT(Messages(log::Level::Error), ElementsAre(ServiceError(client, "error from user's Service: " + cause)));
  }
}

TEST_F(HttpFrontTest, ForwardedFramingSaysOnlyWhatTheParserRead) {
  struct Case {
    std::string_view fields;
    std::string_view forwarded;
  };
  const auto cases = std::to_array<Case>({
      {"content-length: 2\r\nContent-Length: 02\r\n\r\nok", "content-length: 2\r\n\r\nok"},
      {"Content-Length: 2, 2\r\n\r\nok", "Content-Length: 2\r\n\r\nok"},
  });
  for (std::size_t i = 0; i < cases.size(); ++i) {
    SCOPED_TRACE(testing::Message() << "case " << i);
    HttpTestClient client(front_.Endpoint());
    ASSERT_FALSE(client.Write(PlainRequestTo("POST", "origin.test", "/", cases[i].fields).sent));
    ServeForwarded("origin.test", 80, PlainRequestTo("POST", "origin.test", "/", cases[i].forwarded).forwarded,
                   "HTTP/1.1 200 OK\r\nContent-Length: 2, 2\r\n\r\nok");
    EXPECT_EQ(client.ReadResponse().value(), "HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nok");
  }
  EXPECT_THAT(Messages(log::Level::Error), IsEmpty());
}

TEST_F(HttpFrontTest, BrokenChunkedResponseBodyClosesBothConnections) {
  HttpTestClient client(front_.Endpoint());
  const PlainRequest request = PlainRequestTo("GET", "origin.test", "/");
  ASSERT_FALSE(client.Write(request.sent));
  ServeForwarded("origin.test", 80, request.forwarded,
                 "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n5\r\nhello\r\nzz\r\n");
  // No last chunk: the client cannot take the cut body for a whole one.
  EXPECT_EQ(client.ReadUntilClosed().value(), "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n5\r\nhello\r\n");
  EXPECT_FALSE(upstream_.ExpectClosed());
}

TEST_F(HttpFrontTest, ChunkedBodiesKeepTheirTrailerFieldsBothWays) {
  HttpTestClient client(front_.Endpoint());
  // Trailer fields that share a name with a head field, as well as new ones.
  // A trailer field goes out behind the head's field of its name, which may
  // change its place among fields of other names; that order means nothing.
  const PlainRequest request = PlainRequestTo("POST", "origin.test", "/",
                                              "Expires: soon\r\nTransfer-Encoding: chunked\r\n\r\n"
                                              "5\r\nhello\r\n0\r\nExpires: never\r\nChecksum: 1a2b\r\n\r\n");
  constexpr std::string_view kResponse =
      "HTTP/1.1 200 OK\r\nServer-Timing: head;dur=1\r\nTransfer-Encoding: chunked\r\n\r\n2\r\nok\r\n"
      "0\r\nServer-Timing: total;dur=3\r\n\r\n";
  ASSERT_FALSE(client.Write(request.sent));
  ServeForwarded("origin.test", 80, request.forwarded, kResponse);
  EXPECT_EQ(client.ReadExactly(kResponse.size()).value(), kResponse);
  EXPECT_THAT(Messages(log::Level::Error), IsEmpty());
}

TEST_F(HttpFrontTest, HeadsUpTo64KiBPassAndALongerResponseHeadIs502) {
  HttpTestClient client(front_.Endpoint());
  const PlainRequest request =
      PlainRequestTo("GET", "origin.test", "/", fmt::format("Cookie: {}\r\n\r\n", std::string(60000, 'c')));
  const std::string response =
      fmt::format("HTTP/1.1 200 OK\r\nSet-Cookie: {}\r\nContent-Length: 0\r\n\r\n", std::string(60000, 's'));
  ASSERT_FALSE(client.Write(request.sent));
  ServeForwarded("origin.test", 80, request.forwarded, response);
  EXPECT_EQ(client.ReadResponse().value(), response);

  ASSERT_FALSE(client.Write(request.sent));
  ServeForwarded("origin.test", 80, request.forwarded,
                 fmt::format("HTTP/1.1 200 OK\r\nSet-Cookie: {}\r\n\r\n", std::string(70000, 's')));
  EXPECT_EQ(client.ReadUntilClosed().value(), BadGateway("origin.test:80: response head too large (over 64 KiB)"));
}

}  // namespace
}  // namespace quorvan::test
