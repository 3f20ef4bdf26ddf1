// What a plain request looks like when it reaches its origin, and the
// requests the front cannot route, which get 400 and reach no upstream.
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

TEST_F(HttpFrontTest, PlainRequestReachesTheOriginInOriginFormWithTheTargetsHost) {
  struct Case {
    std::string_view request;      // as the client sends it
    std::string_view destination;  // asked of the upstream
    std::string_view forwarded;    // the head the origin receives
  };
  const auto cases = std::to_array<Case>({
      {"GET http://origin.test/page HTTP/1.1\r\nHost: origin.test\r\n\r\n", "origin.test:80",
       "GET /page HTTP/1.1\r\nHost: origin.test\r\n\r\n"},
      // The scheme's default port is left out of Host, any other kept.
      {"GET http://origin.test:80/page HTTP/1.1\r\nHost: origin.test:80\r\n\r\n", "origin.test:80",
       "GET /page HTTP/1.1\r\nHost: origin.test\r\n\r\n"},
      {"GET http://origin.test:8080/page HTTP/1.1\r\nHost: origin.test:8080\r\n\r\n", "origin.test:8080",
       "GET /page HTTP/1.1\r\nHost: origin.test:8080\r\n\r\n"},
      {"GET https://origin.test:443/page HTTP/1.1\r\nHost: origin.test\r\n\r\n", "origin.test:443",
       "GET /page HTTP/1.1\r\nHost: origin.test\r\n\r\n"},
      {"GET http://[2001:db8::7]:8080/v6 HTTP/1.1\r\nHost: [2001:db8::7]:8080\r\n\r\n", "[2001:db8::7]:8080",
       "GET /v6 HTTP/1.1\r\nHost: [2001:db8::7]:8080\r\n\r\n"},
      {"GET http://[::1]/ HTTP/1.1\r\nHost: [::1]\r\n\r\n", "[::1]:80", "GET / HTTP/1.1\r\nHost: [::1]\r\n\r\n"},
      {"GET http://origin.test/search?q=a%20b&x HTTP/1.1\r\nHost: origin.test\r\n\r\n", "origin.test:80",
       "GET /search?q=a%20b&x HTTP/1.1\r\nHost: origin.test\r\n\r\n"},
      {"GET http://origin.test HTTP/1.1\r\nHost: origin.test\r\n\r\n", "origin.test:80",
       "GET / HTTP/1.1\r\nHost: origin.test\r\n\r\n"},
      {"GET http://origin.test?x=1 HTTP/1.1\r\nHost: origin.test\r\n\r\n", "origin.test:80",
       "GET /?x=1 HTTP/1.1\r\nHost: origin.test\r\n\r\n"},
      // RFC 9112 §3.2.4: an OPTIONS without a path asks about the server.
      {"OPTIONS http://origin.test HTTP/1.1\r\nHost: origin.test\r\n\r\n", "origin.test:80",
       "OPTIONS * HTTP/1.1\r\nHost: origin.test\r\n\r\n"},
      // The target decides, whatever the client's Host says; the other fields
      // keep their order and case behind the proxy's Host.
      {"GET http://origin.test/ HTTP/1.1\r\nuser-agent: t\r\nhost: elsewhere.test\r\nAccept: */*\r\n\r\n",
       "origin.test:80", "GET / HTTP/1.1\r\nHost: origin.test\r\nuser-agent: t\r\nAccept: */*\r\n\r\n"},
      // HTTP/1.0 needs no Host from the client; the origin gets one all the same.
      {"GET http://origin.test/old HTTP/1.0\r\n\r\n", "origin.test:80",
       "GET /old HTTP/1.0\r\nHost: origin.test\r\n\r\n"},
      // Credentials in the URI are not passed on.
      {"GET http://user:secret@origin.test/p?q HTTP/1.1\r\nHost: origin.test\r\n\r\n", "origin.test:80",
       "GET /p?q HTTP/1.1\r\nHost: origin.test\r\n\r\n"},
  });
  for (std::size_t i = 0; i < cases.size(); ++i) {
    SCOPED_TRACE(testing::Message() << "case " << i << ": " << cases[i].request);
    HttpTestClient client(front_.Endpoint());
    ASSERT_FALSE(client.Write(cases[i].request));
    ASSERT_FALSE(upstream_.Accept());
    auto connect = upstream_.ServeConnect();
    ASSERT_TRUE(connect) << connect.error().message();
    EXPECT_EQ(connect->request.destination.ToString(), cases[i].destination);
    auto forwarded = upstream_.ReadExactly(cases[i].forwarded.size());
    ASSERT_TRUE(forwarded) << forwarded.error().message();
    EXPECT_EQ(TextOf(*forwarded), cases[i].forwarded);
    ASSERT_FALSE(upstream_.Write(BytesOf("HTTP/1.1 204 No Content\r\n\r\n")));
    EXPECT_THAT(client.ReadUntil("\r\n\r\n").value(), testing::StartsWith("HTTP/1.1 204 No Content\r\n"));
  }
  EXPECT_THAT(Messages(log::Level::Error), IsEmpty());
}

TEST_F(HttpFrontTest, RequestThatCannotBeRoutedIs400AndReachesNoUpstream) {
  struct Case {
    std::string_view request;
    std::string_view reason;  // the body's line and the record's
    bool closes;
  };
  constexpr std::string_view kNoAbsoluteUri = "request target must be an absolute URI such as http://host/path";
  const auto cases = std::to_array<Case>({
      {"GET /index.html HTTP/1.1\r\nHost: origin.test\r\n\r\n", kNoAbsoluteUri, false},
      {"OPTIONS * HTTP/1.1\r\nHost: origin.test\r\n\r\n", kNoAbsoluteUri, false},
      {"GET http:///index.html HTTP/1.1\r\nHost: origin.test\r\n\r\n", kNoAbsoluteUri, false},
      {"GET origin.test:80 HTTP/1.1\r\nHost: origin.test\r\n\r\n", "only CONNECT takes a host:port target", false},
      {"CONNECT user:secret@origin.test:443 HTTP/1.1\r\nHost: origin.test:443\r\n\r\n",
       "CONNECT target must not carry userinfo", false},
      {"CONNECT origin.test:0 HTTP/1.1\r\nHost: origin.test:0\r\n\r\n", "CONNECT target must not name port 0", false},
      {"GET http://origin.test/ HTTP/1.1\r\nHost: origin.test\r\nHost: elsewhere.test\r\n\r\n",
       "more than one Host field", false},
      {"CONNECT origin.test:443 HTTP/1.1\r\nHost: origin.test:443\r\nhost: origin.test:443\r\n\r\n",
       "more than one Host field", false},
      {"GET http://origin.test/ HTTP/1.1\r\n\r\n", "HTTP/1.1 request without a Host field", false},
      {"CONNECT origin.test:443 HTTP/1.1\r\n\r\n", "HTTP/1.1 request without a Host field", false},
      // An HTTP/1.0 recipient may read the body to the end of the stream, so
      // the tail would be a smuggled request; the connection closes instead.
      {"POST http://origin.test/ HTTP/1.0\r\nConnection: keep-alive\r\nTransfer-Encoding: chunked\r\n\r\n"
       "0\r\n\r\nGET http://origin.test/smuggled HTTP/1.0\r\n\r\n",
       "Transfer-Encoding in an HTTP/1.0 request", true},
  });
  for (std::size_t i = 0; i < cases.size(); ++i) {
    SCOPED_TRACE(testing::Message() << "case " << i << ": " << cases[i].request);
    sink_.Clear();
    HttpTestClient client(front_.Endpoint());
    ASSERT_FALSE(client.Write(cases[i].request));
    const std::string_view request = cases[i].request;
    const std::string_view request_line = request.substr(0, request.find("\r\n"));
    const std::string_view version = request_line.substr(request_line.rfind(' ') + 1);
    const std::string expected = fmt::format("{} 400 Bad Request\r\nContent-Length: {}\r\n\r\n{}\n", version,
                                             cases[i].reason.size() + 1, cases[i].reason);
    if (cases[i].closes) {
      EXPECT_EQ(client.ReadUntilClosed().value(), expected);
    } else {
      EXPECT_EQ(client.ReadResponse().value(), expected);
    }
    const std::string_view method = request_line.substr(0, request_line.find(' '));
    const std::string_view target = request_line.substr(method.size() + 1, request_line.rfind(' ') - method.size() - 1);
    EXPECT_THAT(Messages(log::Level::Error),
                ElementsAre(fmt::format("bad request: {} ({} \"{}\")", cases[i].reason, method, target)));
  }
  // None of them opened an upstream connection: the first one is this request's.
  HttpTestClient client(front_.Endpoint());
  const PlainRequest good = PlainRequestTo("GET", "origin.test", "/ok");
  ASSERT_FALSE(client.Write(good.sent));
  ServeForwarded("origin.test", 80, good.forwarded, "HTTP/1.1 204 No Content\r\n\r\n");
  EXPECT_EQ(client.ReadResponse().value(), "HTTP/1.1 204 No Content\r\n\r\n");
}

}  // namespace
}  // namespace quorvan::test
