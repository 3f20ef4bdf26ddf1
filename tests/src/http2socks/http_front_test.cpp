// The HTTP front end to end through real sockets, with a scripted upstream
// SOCKS5 server that also plays the destination.
#include <array>
#include <string>
#include <string_view>
#include <utility>

#include <fmt/format.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "base/log.h"
#include "base/target_address.h"
#include "front_harness.h"
#include "http2socks/http2socks.h"
#include "http_test_client.h"
#include "refusing_port.h"
#include "scripted_http_front.h"

namespace quorvan::test {
namespace {

using testing::ElementsAre;
using testing::IsEmpty;
using testing::StartsWith;

TEST_F(HttpFrontTest, ConnectTunnelsToTheTargetThroughTheUpstream) {
  struct Case {
    std::string_view target;
    Bytes upstream_request;
  };
  const auto cases = std::to_array<Case>({
      {"example.com:443", ConnectToDomain("example.com", 443)},
      {"example.com", ConnectToDomain("example.com", 80)},
      {"127.0.0.1:8080", ConnectToDomain("127.0.0.1", 8080)},
      {"[::1]:8080", {0x05, 0x01, 0x00,  // VER, CMD CONNECT, RSV
                      0x04,              // ATYP IPv6: the literal without its brackets
                      0,    0,    0,    0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1,  // ::1
                      0x1F, 0x90}},                                             // port 8080
  });
  for (std::size_t i = 0; i < cases.size(); ++i) {
    SCOPED_TRACE(testing::Message() << "case " << i << ": " << cases[i].target);
    sink_.Clear();
    HttpTestClient client(front_.Endpoint());
    // The first tunnel bytes travel in the same write as the CONNECT head.
    ASSERT_FALSE(client.Write(fmt::format("CONNECT {0} HTTP/1.1\r\nHost: {0}\r\n\r\nhello", cases[i].target)));

    ASSERT_FALSE(upstream_.Accept());
    auto connect = upstream_.ServeConnect();
    ASSERT_TRUE(connect) << connect.error().message();
    EXPECT_EQ(connect->raw_request, cases[i].upstream_request);
    EXPECT_EQ(client.ReadUntil("\r\n\r\n").value(), "HTTP/1.1 200 OK\r\n\r\n");

    EXPECT_EQ(TextOf(upstream_.ReadExactly(5).value()), "hello");
    ASSERT_FALSE(upstream_.Write(BytesOf("world!")));
    EXPECT_EQ(client.ReadExactly(6).value(), "world!");
    ASSERT_FALSE(client.ShutdownSend());
    EXPECT_THAT(upstream_.ReadUntilClosed().value(), IsEmpty());
    ASSERT_FALSE(upstream_.ShutdownSend());
    EXPECT_THAT(client.ReadUntilClosed().value(), IsEmpty());

    ASSERT_TRUE(sink_.WaitForCount(log::Level::Debug, kTarget, 1));
    EXPECT_THAT(Messages(log::Level::Debug), ElementsAre("client wrote 5 bytes and received 6 bytes"));
    EXPECT_THAT(Messages(log::Level::Error), IsEmpty());
  }
}

TEST_F(HttpFrontTest, ConnectWhoseUpstreamFailsIsAnswered502WithTheCause) {
  HttpTestClient client(front_.Endpoint());
  ASSERT_FALSE(client.Write("CONNECT unreachable.test:443 HTTP/1.1\r\nHost: unreachable.test:443\r\n\r\n"));
  ASSERT_FALSE(upstream_.Accept());
  ASSERT_TRUE(upstream_.ServeConnect(socks5::ReplyCode::HostUnreachable));

  constexpr std::string_view kCause = "unreachable.test:443: SOCKS5 server replied: host unreachable";
  EXPECT_EQ(client.ReadUntilClosed().value(),
            fmt::format("HTTP/1.1 502 Bad Gateway\r\nConnection: close\r\nContent-Length: {}\r\n\r\n{}\n",
                        kCause.size() + 1, kCause));
  ASSERT_TRUE(sink_.WaitForCount(log::Level::Error, kTarget, 1));
  EXPECT_THAT(Messages(log::Level::Error),
              ElementsAre(fmt::format("server io error: SOCKS5 server replied: host unreachable (CONNECT "
                                      "unreachable.test:443 through upstream {})",
                                      EndpointText(upstream_.Endpoint()))));
}

TEST_F(HttpFrontTest, ConnectWithoutHostAnswers400AndOpensNoTunnel) {
  HttpTestClient client(front_.Endpoint());
  ASSERT_FALSE(client.Write("CONNECT /path HTTP/1.1\r\n\r\n"));
  EXPECT_EQ(client.ReadResponse().value(),
            "HTTP/1.1 400 Bad Request\r\nContent-Length: 35\r\n\r\nCONNECT must be to a socket address");
  EXPECT_THAT(Messages(log::Level::Error), ElementsAre(R"(CONNECT host is not socket addr: "/path")"));

  // The connection stays usable, and the first upstream connection is the
  // next request's: the rejected one made none.
  ASSERT_FALSE(client.Write("CONNECT next.test:443 HTTP/1.1\r\nHost: next.test:443\r\n\r\n"));
  ASSERT_FALSE(upstream_.Accept());
  auto connect = upstream_.ServeConnect();
  ASSERT_TRUE(connect) << connect.error().message();
  EXPECT_EQ(connect->raw_request, ConnectToDomain("next.test", 443));
  EXPECT_EQ(client.ReadUntil("\r\n\r\n").value(), "HTTP/1.1 200 OK\r\n\r\n");
}

TEST_F(HttpFrontTest, CredentialHeaderDecidesBetween401AndForwarding) {
  struct Case {
    std::string_view method;
    std::string_view credentials;  // header lines
    std::string_view forwarded;    // credential lines left in the forwarded request; unused for a 401
    bool rejected;
  };
  const auto cases = std::to_array<Case>({
      // Authorization is the origin's: forwarded untouched, never checked.
      {"GET", "Authorization: Bearer abc\r\n", "Authorization: Bearer abc\r\n", false},
      {"GET", "Authorization: Basic dXNlcjpwYXNz\r\n", "Authorization: Basic dXNlcjpwYXNz\r\n", false},
      {"GET", "Proxy-Authorization: Basic dXNlcjpwYXNz\r\n", "", true},
      {"GET", "Proxy-Authorization: Bearer abc\r\n", "", true},
      {"CONNECT", "Proxy-Authorization: Basic dXNlcjpwYXNz\r\n", "", true},
      {"GET", "Proxy-Authorization: Basic dXNlcjpwYXNz\r\nAuthorization: Basic \r\n", "", true},
      {"GET", "Proxy-Authorization: Basic \r\n", "", false},
      {"GET", "Authorization: Bearer x\r\nProxy-Authorization: Basic \r\n", "Authorization: Bearer x\r\n", false},
      {"DELETE", "", "", false},
  });
  for (std::size_t i = 0; i < cases.size(); ++i) {
    SCOPED_TRACE(testing::Message() << "case " << i);
    sink_.Clear();
    HttpTestClient client(front_.Endpoint());
    const std::string target = cases[i].method == "CONNECT" ? "origin.test:443" : "http://origin.test/";
    ASSERT_FALSE(client.Write(
        fmt::format("{} {} HTTP/1.1\r\nHost: origin.test\r\n{}\r\n", cases[i].method, target, cases[i].credentials)));
    if (cases[i].rejected) {
      EXPECT_EQ(client.ReadResponse().value(), "HTTP/1.1 401 Unauthorized\r\nContent-Length: 0\r\n\r\n");
      EXPECT_THAT(Messages(log::Level::Error), ElementsAre("authorization fail"));
      continue;
    }
    ServeForwarded("origin.test", 80,
                   fmt::format("{} / HTTP/1.1\r\nHost: origin.test\r\n{}\r\n", cases[i].method, cases[i].forwarded),
                   "HTTP/1.1 204 No Content\r\n\r\n");
    EXPECT_EQ(client.ReadResponse().value(), "HTTP/1.1 204 No Content\r\n\r\n");
    EXPECT_THAT(Messages(log::Level::Error), IsEmpty());
  }
}

TEST_F(HttpFrontTest, TraceRecordMasksCredentialValues) {
  HttpTestClient client(front_.Endpoint());
  ASSERT_FALSE(
      client.Write("GET http://origin.test/ HTTP/1.1\r\nProxy-Authorization: Basic s3cret\r\n"
                   "Authorization: Bearer s3cret\r\nCookie: session=s3cret\r\n\r\n"));
  ASSERT_TRUE(client.ReadResponse());
  auto traces = Messages(log::Level::Trace);
  ASSERT_THAT(traces, ElementsAre(StartsWith("req: ")));
  EXPECT_THAT(traces[0], testing::HasSubstr(R"("Proxy-Authorization": <masked>)"));
  EXPECT_THAT(traces[0], testing::HasSubstr(R"("Authorization": <masked>)"));
  EXPECT_THAT(traces[0], testing::HasSubstr(R"("Cookie": <masked>)"));
  EXPECT_THAT(traces[0], testing::Not(testing::HasSubstr("s3cret")));
}

// The record is written before the answer, so that a stop right after the
// answer cannot lose it: when it is written, nothing has reached the client.
TEST_F(HttpFrontTest, RefusingUpstreamIsAnswered502NamingTheUpstreamAfterItsRecord) {
  const RefusingLoopbackPort refusing;
  FrontHarness front(RunHttpFront, refusing.Endpoint());
  const std::string cause =
      fmt::format("upstream SOCKS5 server {}: connection refused", EndpointText(refusing.Endpoint()));
  struct Case {
    std::string_view request;
    std::string record;
  };
  const auto cases = std::to_array<Case>({
      {"GET http://origin.test/ HTTP/1.1\r\nHost: origin.test\r\n\r\n",
       "error from user's Service: " + cause + " (GET origin.test:80)"},
      {"CONNECT origin.test:443 HTTP/1.1\r\nHost: origin.test:443\r\n\r\n",
       "server io error: " + cause + " (CONNECT origin.test:443)"},
  });
  for (const auto& [request, record] : cases) {
    SCOPED_TRACE(request);
    sink_.Clear();
    HttpTestClient client(front.Endpoint());
    sink_.NoteArrivalAt(log::Level::Error, [&client] { return client.Arrived(); });
    ASSERT_FALSE(client.Write(request));
    ASSERT_TRUE(sink_.WaitForCount(log::Level::Error, kTarget, 1));
    EXPECT_EQ(sink_.ArrivedAtLastNote(), 0u);
    EXPECT_EQ(client.ReadUntilClosed().value(),
              fmt::format("HTTP/1.1 502 Bad Gateway\r\nConnection: close\r\nContent-Length: {}\r\n\r\n{}\n",
                          cause.size() + 1, cause));
    EXPECT_THAT(Messages(log::Level::Error),
                ElementsAre(request.starts_with("CONNECT") ? record : ServiceError(client, record)));
  }
}

TEST_F(HttpFrontTest, KeepAliveRequestsEachGetTheirOwnUpstreamConnection) {
  HttpTestClient client(front_.Endpoint());
  // A HEAD response names a length but carries no body.
  const PlainRequest head = PlainRequestTo("HEAD", "origin.test", "/a");
  const PlainRequest get = PlainRequestTo("GET", "origin.test:8080", "/b");
  ASSERT_FALSE(client.Write(head.sent));
  ServeForwarded("origin.test", 80, head.forwarded, "HTTP/1.1 200 OK\r\nContent-Length: 5\r\n\r\n");
  EXPECT_EQ(client.ReadUntil("\r\n\r\n").value(), "HTTP/1.1 200 OK\r\nContent-Length: 5\r\n\r\n");

  ASSERT_FALSE(client.Write(get.sent));
  ServeForwarded("origin.test", 8080, get.forwarded, "HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nok");
  EXPECT_EQ(client.ReadResponse().value(), "HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nok");

  // Closing between requests is the normal end of a connection.
  client.Close();
  EXPECT_TRUE(front_.WaitForTasksToEnd());
  EXPECT_THAT(Messages(log::Level::Error), IsEmpty());
}

TEST_F(HttpFrontTest, PipelinedRequestIsServedFromTheBytesThatCameBehindTheFirst) {
  HttpTestClient client(front_.Endpoint());
  const PlainRequest first = PlainRequestTo("GET", "origin.test", "/a");
  const PlainRequest second = PlainRequestTo("GET", "origin.test:8080", "/b");
  ASSERT_FALSE(client.Write(first.sent + second.sent));
  ServeForwarded("origin.test", 80, first.forwarded, "HTTP/1.1 200 OK\r\nContent-Length: 1\r\n\r\na");
  EXPECT_EQ(client.ReadResponse().value(), "HTTP/1.1 200 OK\r\nContent-Length: 1\r\n\r\na");
  ServeForwarded("origin.test", 8080, second.forwarded, "HTTP/1.1 200 OK\r\nContent-Length: 1\r\n\r\nb");
  EXPECT_EQ(client.ReadResponse().value(), "HTTP/1.1 200 OK\r\nContent-Length: 1\r\n\r\nb");
  EXPECT_THAT(Messages(log::Level::Error), IsEmpty());
}

TEST_F(HttpFrontTest, HeaderNamesKeepTheCaseTheyArrivedIn) {
  HttpTestClient client(front_.Endpoint());
  constexpr std::string_view kFields = "x-lower-case: 1\r\nX-UPPER-CASE: 2\r\ncOnTeNt-LeNgTh: 4\r\n\r\nbody";
  constexpr std::string_view kResponse = "HTTP/1.1 200 OK\r\ncontent-length: 2\r\nx-origin: v\r\n\r\nok";
  ASSERT_FALSE(client.Write(fmt::format("POST http://origin.test/form HTTP/1.1\r\nhost: origin.test\r\n{}", kFields)));
  // Host is the proxy's own, made from the target.
  ServeForwarded("origin.test", 80, fmt::format("POST /form HTTP/1.1\r\nHost: origin.test\r\n{}", kFields), kResponse);
  EXPECT_EQ(client.ReadResponse().value(), kResponse);
}

TEST_F(HttpFrontTest, EarlyResponseIsDeliveredAndTheRestOfTheUploadIsDropped) {
  HttpTestClient client(front_.Endpoint());
  const PlainRequest head = PlainRequestTo("POST", "origin.test", "/upload", "Content-Length: 100000\r\n\r\n");
  constexpr std::string_view kRefusal = "HTTP/1.1 413 Payload Too Large\r\nContent-Length: 0\r\n\r\n";
  ASSERT_FALSE(client.Write(head.sent + "first bytes"));
  // The destination answers without waiting for the body.
  ServeForwarded("origin.test", 80, head.forwarded, kRefusal);

  EXPECT_EQ(client.ReadResponse().value(), kRefusal);
  // The unread rest of the body cannot be told from a next request.
  EXPECT_THAT(client.ReadUntilClosed().value(), IsEmpty());
  EXPECT_TRUE(front_.WaitForTasksToEnd());
  EXPECT_THAT(Messages(log::Level::Error), IsEmpty());
}

TEST_F(HttpFrontTest, UpstreamFailureDuringTheBodyCutsTheResponseShort) {
  HttpTestClient client(front_.Endpoint());
  const PlainRequest request = PlainRequestTo("GET", "origin.test", "/big");
  ASSERT_FALSE(client.Write(request.sent));
  ServeForwarded("origin.test", 80, request.forwarded, "HTTP/1.1 200 OK\r\nContent-Length: 100\r\n\r\npartial");
  upstream_.Close();

  EXPECT_EQ(client.ReadUntilClosed().value(), "HTTP/1.1 200 OK\r\nContent-Length: 100\r\n\r\npartial");
  EXPECT_TRUE(front_.WaitForTasksToEnd());
  EXPECT_THAT(Messages(log::Level::Error),
              ElementsAre(R"(Connection failed: Error { category: "beast.http", value: 2, message: "partial message" })"
                          " (from origin.test:80)"));
}

// A response head goes out together with the body bytes that came with it,
// but never waits for body bytes still to come.
TEST_F(HttpFrontTest, ResponseHeadIsNotHeldBackByABodyStillToCome) {
  const PlainRequest request = PlainRequestTo("GET", "origin.test", "/slow");
  constexpr std::string_view kHead = "HTTP/1.1 200 OK\r\nContent-Length: 9\r\n\r\n";
  // The body bytes that come with the head, then the rest.
  const std::pair<std::string, std::string> bodies[] = {{"", "some more"}, {"some", " more"}};
  for (const auto& [with_head, rest] : bodies) {
    SCOPED_TRACE(with_head);
    HttpTestClient client(front_.Endpoint());
    ASSERT_FALSE(client.Write(request.sent));
    ServeForwarded("origin.test", 80, request.forwarded, std::string(kHead) + with_head);

    // The rest follows only once the client has what came first.
    EXPECT_EQ(client.ReadExactly(kHead.size() + with_head.size()).value(), std::string(kHead) + with_head);
    ASSERT_FALSE(upstream_.Write(BytesOf(rest)));
    EXPECT_EQ(client.ReadExactly(rest.size()).value(), rest);
    upstream_.Close();
  }
}

TEST_F(HttpFrontTest, UnparsableRequestIsRejectedAndRecorded) {
  struct Case {
    std::string request;
    std::string_view response;
    std::string_view description;
  };
  const auto cases = std::to_array<Case>({
      {"GET / HTTP/1.1 trailing\r\n\r\n", "HTTP/1.1 400 Bad Request\r\nContent-Length: 0\r\nConnection: close\r\n\r\n",
       "bad version"},
      {"GET http://[::1/ HTTP/1.1\r\n\r\n",
       "HTTP/1.1 400 Bad Request\r\nContent-Length: 0\r\nConnection: close\r\n\r\n", "invalid request target"},
      // Heads up to 64 KiB pass (a browser's cookies alone can pass 8 KiB).
      {"GET / HTTP/1.1\r\nX-Big: " + std::string(70000, 'x') + "\r\n\r\n",
       "HTTP/1.1 431 Request Header Fields Too Large\r\nContent-Length: 0\r\nConnection: close\r\n\r\n",
       "header limit exceeded"},
  });
  for (std::size_t i = 0; i < cases.size(); ++i) {
    SCOPED_TRACE(testing::Message() << "case " << i);
    sink_.Clear();
    HttpTestClient client(front_.Endpoint());
    ASSERT_FALSE(client.Write(cases[i].request));
    EXPECT_EQ(client.ReadUntilClosed().value(), cases[i].response);
    ASSERT_TRUE(sink_.WaitForCount(log::Level::Error, kTarget, 1));
    EXPECT_THAT(Messages(log::Level::Error), ElementsAre(ServiceError(client, cases[i].description)));
  }
}

}  // namespace
}  // namespace quorvan::test
