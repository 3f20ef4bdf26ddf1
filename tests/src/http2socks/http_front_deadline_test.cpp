// How long the HTTP front holds a connection for a client: the deadline for
// a request head, the idle keep-alive bound, and a client that leaves while
// the front waits on its behalf. The deadlines are shortened for the tests.
#include <array>
#include <chrono>
#include <string>
#include <string_view>
#include <utility>

#include <fmt/format.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "base/target_address.h"
#include "http2socks/http2socks.h"
#include "scripted_http_front.h"

namespace quorvan::test {
namespace {

using testing::ElementsAre;
using testing::IsEmpty;

// Short enough to let each deadline really expire in a test.
constexpr std::chrono::milliseconds kShortDeadline{300};

class HttpFrontDeadlineTest : public HttpFrontTest {
 protected:
  HttpFrontDeadlineTest()
      : HttpFrontTest(RunHttpFront,
                      Deadlines{.http_request_head = kShortDeadline, .http_keep_alive_idle = kShortDeadline}) {}
};

// A new connection that sends nothing gets the same 408 as one that stops in the middle of a
// header.
TEST_F(HttpFrontDeadlineTest, RequestHeadNotInTimeIsAnswered408AndClosed) {
  for (std::string_view sent : {"", "GET http://origin.test/ HTTP/1.1\r\nHost: ori"}) {
    SCOPED_TRACE(testing::Message() << "sent: " << sent);
    // Each round expects exactly one record, so those of the round before have to go.
    sink_.Clear();
    HttpTestClient client(front_.Endpoint());
    ASSERT_FALSE(client.Write(sent));
    EXPECT_EQ(client.ReadUntilClosed().value(),
              "HTTP/1.1 408 Request Timeout\r\nContent-Length: 0\r\nConnection: close\r\n\r\n");
    ASSERT_TRUE(sink_.WaitForCount(log::Level::Error, kTarget, 1));
    EXPECT_THAT(Messages(log::Level::Error), ElementsAre(ServiceError(client, "request head not received in time")));
  }
}

TEST_F(HttpFrontDeadlineTest, IdleKeepAliveConnectionIsClosedWithoutARecord) {
  HttpTestClient client(front_.Endpoint());
  const PlainRequest request = PlainRequestTo("GET", "origin.test", "/");
  ASSERT_FALSE(client.Write(request.sent));
  ServeForwarded("origin.test", 80, request.forwarded, "HTTP/1.1 204 No Content\r\n\r\n");
  EXPECT_EQ(client.ReadResponse().value(), "HTTP/1.1 204 No Content\r\n\r\n");
  EXPECT_THAT(client.ReadUntilClosed().value(), IsEmpty());
  EXPECT_TRUE(front_.WaitForTasksToEnd());
  EXPECT_THAT(Messages(log::Level::Error), IsEmpty());
}

class HttpFrontUpstreamDeadlineTest : public HttpFrontTest {
 protected:
  // Only the negotiation deadline is named, so the other members of Deadlines keep their defaults.
  HttpFrontUpstreamDeadlineTest() : HttpFrontTest(RunHttpFront, Deadlines{.upstream_negotiation = kShortDeadline}) {}
};

TEST_F(HttpFrontUpstreamDeadlineTest, SilentUpstreamIsAnswered504NamingTheUpstream) {
  struct Case {
    std::string_view request;
    std::string_view record;  // {} for the cause
  };
  const auto cases = std::to_array<Case>({
      {"CONNECT origin.test:443 HTTP/1.1\r\nHost: origin.test:443\r\n\r\n",
       "server io error: {} (CONNECT origin.test:443)"},
      {"GET http://origin.test/ HTTP/1.1\r\nHost: origin.test\r\n\r\n",
       "error from user's Service: {} (GET origin.test:80)"},
  });
  const std::string cause = fmt::format("upstream SOCKS5 server {}: timed out", EndpointText(upstream_.Endpoint()));
  for (const auto& [request, record] : cases) {
    SCOPED_TRACE(request);
    sink_.Clear();
    HttpTestClient client(front_.Endpoint());
    ASSERT_FALSE(client.Write(request));
    ASSERT_FALSE(upstream_.Accept());
    // The greeting arrives and stays unanswered.
    ASSERT_TRUE(upstream_.ReadExactly(3));
    EXPECT_EQ(client.ReadUntilClosed().value(),
              fmt::format("HTTP/1.1 504 Gateway Timeout\r\nConnection: close\r\nContent-Length: {}\r\n\r\n{}\n",
                          cause.size() + 1, cause));
    ASSERT_TRUE(sink_.WaitForCount(log::Level::Error, kTarget, 1));
    const std::string expected = fmt::format(fmt::runtime(record), cause);
    EXPECT_THAT(Messages(log::Level::Error),
                ElementsAre(request.starts_with("CONNECT") ? expected : ServiceError(client, expected)));
    EXPECT_FALSE(upstream_.ExpectClosed());
  }
}

TEST_F(HttpFrontTest, ClientThatLeavesEndsTheWaitAndFreesTheUpstreamConnection) {
  enum class Waiting { ForTheUpstream, ForTheResponseHead };
  struct Case {
    std::string_view request;
    Waiting waiting;
    std::string_view forwarded;  // what the origin reads before the client leaves
  };
  constexpr std::string_view kGet = "GET http://origin.test/ HTTP/1.1\r\nHost: origin.test\r\n\r\n";
  const auto cases = std::to_array<Case>({
      {kGet, Waiting::ForTheUpstream, ""},
      {"CONNECT origin.test:443 HTTP/1.1\r\nHost: origin.test:443\r\n\r\n", Waiting::ForTheUpstream, ""},
      {kGet, Waiting::ForTheResponseHead, "GET / HTTP/1.1\r\nHost: origin.test\r\n\r\n"},
  });
  for (std::size_t i = 0; i < cases.size(); ++i) {
    SCOPED_TRACE(testing::Message() << "case " << i);
    HttpTestClient client(front_.Endpoint());
    ASSERT_FALSE(client.Write(cases[i].request));
    ASSERT_FALSE(upstream_.Accept());
    if (cases[i].waiting == Waiting::ForTheUpstream) {
      // The greeting arrives and stays unanswered.
      ASSERT_TRUE(upstream_.ReadExactly(3));
    } else {
      ASSERT_TRUE(upstream_.ServeConnect());
      ASSERT_TRUE(upstream_.ReadExactly(cases[i].forwarded.size()));
    }
    client.Close();
    EXPECT_FALSE(upstream_.ExpectClosed());
  }
  EXPECT_TRUE(front_.WaitForTasksToEnd());
  EXPECT_THAT(Messages(log::Level::Error), IsEmpty());
}

}  // namespace
}  // namespace quorvan::test
