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
#include <boost/beast/http/message.hpp>

#include "http2socks/http_authorization.h"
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

TEST(CheckProxyAuthorizationTest, OnlyAnEmptyBasicCredentialPasses) {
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
      {"Basic  ", false},
      {"basic ", false},
      {"BasicX", false},
      {"Bearer abc", false},
      {"", false},
  });
  for (std::size_t i = 0; i < cases.size(); ++i) {
    SCOPED_TRACE(testing::Message() << "case " << i);
    EXPECT_EQ(CheckProxyAuthorization(cases[i].value), cases[i].passes);
  }
}

TEST(FindCredentialHeaderTest, AuthorizationFirstThenProxyAuthorization) {
  struct Case {
    std::vector<std::pair<std::string_view, std::string_view>> headers;
    std::optional<std::pair<http::field, std::string_view>> found;
  };
  const auto cases = std::to_array<Case>({
      {{{"Host", "h"}}, std::nullopt},
      {{{"proxy-authorization", "Basic a"}}, std::pair{http::field::proxy_authorization, "Basic a"}},
      {{{"Proxy-Authorization", "Basic a"}, {"authorization", "Bearer b"}},
       std::pair{http::field::authorization, "Bearer b"}},
      {{{"Authorization", "first"}, {"Authorization", "second"}}, std::pair{http::field::authorization, "first"}},
  });
  for (std::size_t i = 0; i < cases.size(); ++i) {
    SCOPED_TRACE(testing::Message() << "case " << i);
    http::fields headers;
    for (const auto& [name, value] : cases[i].headers) headers.insert(name, value);
    auto found = FindCredentialHeader(headers);
    ASSERT_EQ(found.has_value(), cases[i].found.has_value());
    if (!found) continue;
    EXPECT_EQ(found->name, cases[i].found->first);
    EXPECT_EQ(found->value, cases[i].found->second);
  }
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

  EXPECT_EQ(RequestDebugText(request),
            R"(Request { method: GET, target: "http://origin.test/a?b", version: HTTP/1.1, headers: {)"
            R"("host": "origin.test", "Authorization": <masked>, "proxy-authorization": <masked>, )"
            R"("Cookie": <masked>, "X-Quote": "say \"hi\""} })");
}

}  // namespace
}  // namespace quorvan
