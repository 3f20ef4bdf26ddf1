// The request-level decisions of the HTTP front, without sockets: where a
// target leads, which credential header counts and whether it passes, and
// what the Trace record shows of a request.
#include <array>
#include <optional>
#include <string_view>
#include <utility>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <boost/asio/error.hpp>
#include <boost/beast/http/message.hpp>

#include "base/timed_out.h"
#include "http2socks/http_authorization.h"
#include "http2socks/http_framing.h"
#include "http2socks/http_front_error.h"
#include "http2socks/http_local_response.h"
#include "http2socks/http_request_debug.h"
#include "http2socks/http_request_target.h"

namespace quorvan {
namespace {

namespace http = boost::beast::http;
using boost::asio::ip::make_address_v6;
using boost::asio::ip::tcp;

TEST(ParseRequestTargetTest, DestinationOfEachTargetForm) {
  struct Case {
    std::string_view target;
    std::optional<TargetAddress> destination;  // none: the target is rejected
  };
  const auto cases = std::to_array<Case>({
      {"/index.html?q=1", DomainAddress{"", 80}},
      {"*", DomainAddress{"", 80}},
      {"http://example.com/x", DomainAddress{"example.com", 80}},
      // The scheme is never looked at.
      {"https://example.com/x", DomainAddress{"example.com", 80}},
      {"http://example.com:8080/x?y", DomainAddress{"example.com", 8080}},
      {"http:///no-host", DomainAddress{"", 80}},
      {"example.com:443", DomainAddress{"example.com", 443}},
      {"example.com", DomainAddress{"example.com", 80}},
      {"example.com:", DomainAddress{"example.com", 80}},
      {":443", DomainAddress{"", 443}},
      // An IPv4 literal is passed on as the text it is.
      {"127.0.0.1:8080", DomainAddress{"127.0.0.1", 8080}},
      // An IPv6 literal goes on as an address, never as "[::1]".
      {"[::1]:8080", tcp::endpoint(make_address_v6("::1"), 8080)},
      {"http://[2001:db8::7]/", tcp::endpoint(make_address_v6("2001:db8::7"), 80)},
      {"example.com:65536", std::nullopt},
      {"http://[::1/", std::nullopt},
      // A second "@" would leave a path that does not start with "/".
      {"http://user@evil.test@origin.test/", std::nullopt},
      {"exa mple.com:80", std::nullopt},
  });
  for (std::size_t i = 0; i < cases.size(); ++i) {
    SCOPED_TRACE(testing::Message() << "case " << i << ": " << cases[i].target);
    auto parsed = ParseRequestTarget(cases[i].target);
    if (!cases[i].destination) {
      EXPECT_FALSE(parsed);
      continue;
    }
    ASSERT_TRUE(parsed) << parsed.error().message();
    EXPECT_EQ(parsed->Destination().ToString(), cases[i].destination->ToString());
    EXPECT_EQ(parsed->Destination().IsDomain(), cases[i].destination->IsDomain());
  }
}

// The value sits in a heap buffer of exactly its size, so that a read past
// its end shows under AddressSanitizer (a literal's neighbours would hide it).
bool PassesFromOwnBuffer(const ProxyAuthorization& authorization, std::optional<std::string_view> value) {
  if (!value) return authorization.Passes(std::nullopt);
  const std::vector<char> exact(value->begin(), value->end());
  return authorization.Passes(std::string_view(exact.data(), exact.size()));
}

TEST(ProxyAuthorizationTest, WithoutCredentialsOnlyAnEmptyBasicCredentialPasses) {
  struct Case {
    std::optional<std::string_view> value;
    bool passes;
  };
  const auto cases = std::to_array<Case>({
      {std::nullopt, true},
      {"Basic ", true},
      // "Basic " after the parser has stripped its trailing space.
      {"Basic", true},
      {"Basic dXNlcjpwYXNz", false},
      {"Basic =", false},
      // The scheme in any case, and any number of spaces after it.
      {"Basic  ", true},
      {"basic ", true},
      {"BASIC", true},
      {"BasicX", false},
      {"Basi", false},
      {"Bearer abc", false},
      {"", false},
  });
  for (std::size_t i = 0; i < cases.size(); ++i) {
    SCOPED_TRACE(testing::Message() << "case " << i);
    EXPECT_EQ(PassesFromOwnBuffer(ProxyAuthorization(std::nullopt), cases[i].value), cases[i].passes);
  }
}

TEST(ProxyAuthorizationTest, WithCredentialsOnlyTheirBasicFormPasses) {
  const LocalCredentials credentials{"user", "pass"};
  struct Case {
    std::optional<std::string_view> value;
    bool passes;
  };
  const auto cases = std::to_array<Case>({
      {"Basic dXNlcjpwYXNz", true},  // user:pass
      {std::nullopt, false},
      {"Basic ", false},
      {"Basic", false},
      {"basic dXNlcjpwYXNz", true},
      {"bAsIc   dXNlcjpwYXNz", true},
      {"Basic\tdXNlcjpwYXNz", false},
      {"BasicdXNlcjpwYXNz", false},
      {"Bearer dXNlcjpwYXNz", false},
      {"Basic dXNlcjpwYXNz ", false},
      {"Basic dXNlcjpwYXN6", false},          // user:pasz
      {"Basic dXNlcjpwYXNzcGFzcw==", false},  // user:passpass
      {"Basic dXNlcg==", false},              // user
      {"Basic dXNlcjo=", false},              // user:
  });
  for (std::size_t i = 0; i < cases.size(); ++i) {
    SCOPED_TRACE(testing::Message() << "case " << i);
    EXPECT_EQ(PassesFromOwnBuffer(ProxyAuthorization(credentials), cases[i].value), cases[i].passes);
  }
  // A password of its own characters, colon included, is joined as it is.
  EXPECT_TRUE(ProxyAuthorization(LocalCredentials{"a", "b:c"}).Passes("Basic YTpiOmM="));
}

TEST(CheckFramingTest, RefusesEveryHeadWithMoreThanOneReadingOfTheBodyEnd) {
  struct Case {
    std::vector<std::pair<std::string_view, std::string_view>> headers;
    bool refused;
  };
  // Lengths are compared as numbers, so "5" and "005" agree, and a repeated equal value is
  // accepted as two fields or as a list. Chunked has to be the last coding, appear once and stand
  // in a single field: "x" and "chunked" in two fields are refused although "gzip , Chunked" in
  // one is accepted. The twenty nines exceed what 64 bits can hold.
  const auto cases = std::to_array<Case>({
      {{}, false},
      {{{"Content-Length", "5"}}, false},
      {{{"Content-Length", "5"}, {"content-length", "005"}}, false},
      {{{"Content-Length", "5, 5"}}, false},
      {{{"Transfer-Encoding", "chunked"}}, false},
      {{{"Transfer-Encoding", "gzip , Chunked"}}, false},
      {{{"Transfer-Encoding", "chunked"}, {"Content-Length", "5"}}, true},
      {{{"Transfer-Encoding", "x"}, {"Transfer-Encoding", "chunked"}}, true},
      {{{"Transfer-Encoding", "chunked, gzip"}}, true},
      {{{"Transfer-Encoding", "chunked, chunked"}}, true},
      {{{"Transfer-Encoding", "gzip"}}, true},
      {{{"Transfer-Encoding", ", chunked"}}, true},
      {{{"Content-Length", "5"}, {"Content-Length", "6"}}, true},
      {{{"Content-Length", "5, 6"}}, true},
      {{{"Content-Length", "+5"}}, true},
      {{{"Content-Length", ""}}, true},
      {{{"Content-Length", "99999999999999999999"}}, true},
  });
  for (std::size_t i = 0; i < cases.size(); ++i) {
    SCOPED_TRACE(testing::Message() << "case " << i);
    http::fields headers;
    // Beast's insert adds another field when the name is already there, whereas set would replace
    // it. The duplicate-header cases depend on this.
    for (const auto& [name, value] : cases[i].headers) headers.insert(name, value);
    // A default error_code means success, so one comparison covers both outcomes and also pins the
    // exact error of a refusal.
    const boost::system::error_code expected =
        cases[i].refused ? make_error_code(HttpFrontError::AmbiguousFraming) : boost::system::error_code{};
    EXPECT_EQ(CheckFraming(headers), expected);
  }
}

TEST(SettleContentLengthTest, LeavesOneFieldWithTheParsedNumberInItsReceivedCase) {
  http::fields headers;
  headers.insert("x-before", "1");
  headers.insert("content-length", "005");
  headers.insert("Content-Length", "5");
  // The two fields differ in case and in digits but name the same number. The surviving field
  // takes its name from the first one received and its value from the number passed in, so "005"
  // becomes "5".
  SettleContentLength(headers, 5);
  EXPECT_EQ(headers.count(http::field::content_length), 1u);
  EXPECT_EQ(headers.find(http::field::content_length)->name_string(), "content-length");
  EXPECT_EQ(headers[http::field::content_length], "5");

  // A single field that already says the number keeps its place.
  http::fields single;
  single.insert("Content-Length", "7");
  single.insert("X-After", "1");
  // Erasing and inserting again would put the field behind X-After, so the first position shows
  // that an already correct field is left untouched.
  SettleContentLength(single, 7);
  EXPECT_EQ(single.begin()->name_string(), "Content-Length");
}

TEST(MakeGatewayFailureTest, TimeOutIs504AndEveryOtherCause502) {
  EXPECT_EQ(MakeGatewayFailure(TimedOutError(), "h:80: timed out", 11).result(), http::status::gateway_timeout);
  // Connection refused stands in for the causes that are not a timeout. The given text becomes the
  // body with a newline added.
  auto refused = MakeGatewayFailure(make_error_code(boost::asio::error::connection_refused), "h:80: refused", 11);
  EXPECT_EQ(refused.result(), http::status::bad_gateway);
  EXPECT_EQ(refused.body(), "h:80: refused\n");
  // An HTTP/1.1 message counts as keep-alive in Beast unless it says close, so the response has to
  // carry that explicitly.
  EXPECT_FALSE(refused.keep_alive());
}

TEST(RequestDebugTextTest, MasksCredentialsAndCookiesButKeepsTheirNames) {
  http::request_header<> request;
  request.method(http::verb::get);
  request.target("http://origin.test/a?b");
  request.version(11);
  request.insert("host", "origin.test");
  request.insert("Authorization", "Basic c2VjcmV0");
  request.insert("proxy-authorization", "Basic eA==");
  request.insert("Cookie", "id=secret");
  request.insert("X-Quote", "say \"hi\"");

  // The whole text is compared, which also fixes the order and the received case of the names. A
  // masked value stands without quotes, so it cannot be confused with a header whose value really
  // is that word, and quotes inside a shown value are escaped.
  EXPECT_EQ(RequestDebugText(request),
            R"(Request { method: GET, target: "http://origin.test/a?b", version: HTTP/1.1, headers: {)"
            R"("host": "origin.test", "Authorization": <masked>, "proxy-authorization": <masked>, )"
            R"("Cookie": <masked>, "X-Quote": "say \"hi\""} })");
}

}  // namespace
}  // namespace quorvan
