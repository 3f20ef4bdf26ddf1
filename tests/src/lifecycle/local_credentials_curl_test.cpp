// The local fronts' credentials with real curl as the client, through the
// configuration export.
#include <array>
#include <string>

#include <fmt/format.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "credential_front.h"
#include "origin_server.h"
#include "shell_command_posix.h"

namespace quorvan::test {
namespace {

// curl's exit codes: 0 fetched; 56 the proxy answered CONNECT with an error;
// 97 the SOCKS5 proxy refused the credentials or the method.
constexpr int kFetched = 0;

class LocalCredentialsCurlTest : public testing::Test {
 protected:
  std::string Origin() const { return fmt::format("http://127.0.0.1:{}/page", origin_.Endpoint().port()); }

  OriginServer origin_{[](const OriginRequest& request) {
    bool saw_proxy_authorization = false;
    for (const auto& [name, value] : request.headers) saw_proxy_authorization |= name == "Proxy-Authorization";
    return MakeOriginResponse(saw_proxy_authorization ? "origin saw Proxy-Authorization"
                                                      : "origin saw " + request.target);
  }};
};

TEST_F(LocalCredentialsCurlTest, HttpFrontTakesOnlyTheRightPair) {
  struct Case {
    std::string_view credentials;  // the config's members
    std::string_view curl_options;
    bool fetched;
  };
  const auto cases = std::to_array<Case>({
      {R"("username": "alice", "password": "open sesame")", "-U 'alice:open sesame'", true},
      {R"("username": "alice", "password": "open sesame")", "-p -U 'alice:open sesame'", true},
      {R"("username": "alice", "password": "open sesame")", "-U 'alice:open'", false},
      {R"("username": "alice", "password": "open sesame")", "-p -U 'alice:open'", false},
      {R"("username": "alice", "password": "open sesame")", "", false},
      {R"("username": "alice", "password": "open sesame")", "-p", false},
      {"", "", true},
      {"", "-p", true},
  });
  for (std::size_t i = 0; i < cases.size(); ++i) {
    SCOPED_TRACE(i);
    CredentialFront front("Http", cases[i].credentials);
    const auto curl =
        RunCommand(fmt::format("curl -sS --max-time 10 -w ' %{{http_code}}' {} -x http://127.0.0.1:{} {} 2>&1",
                               cases[i].curl_options, front.Proxy().port(), Origin()));
    const bool tunnel = cases[i].curl_options.find("-p") != std::string_view::npos;
    if (cases[i].fetched) {
      EXPECT_EQ(curl.exit_code, kFetched) << curl.output;
      EXPECT_EQ(curl.output, "origin saw /page 200");
    } else if (tunnel) {
      EXPECT_EQ(curl.exit_code, 56) << curl.output;
      EXPECT_THAT(curl.output, testing::HasSubstr("407"));
    } else {
      EXPECT_EQ(curl.exit_code, kFetched) << curl.output;
      EXPECT_EQ(curl.output, " 407");
    }
  }
}

TEST_F(LocalCredentialsCurlTest, Socks5FrontTakesOnlyTheRightPair) {
  struct Case {
    std::string_view credentials;
    std::string_view user_info;  // before the proxy's address
    bool fetched;
  };
  const auto cases = std::to_array<Case>({
      {R"("username": "alice", "password": "open sesame")", "alice:open%20sesame@", true},
      {R"("username": "alice", "password": "open sesame")", "alice:open@", false},
      {R"("username": "alice", "password": "open sesame")", "", false},
      {"", "", true},
  });
  for (std::size_t i = 0; i < cases.size(); ++i) {
    SCOPED_TRACE(i);
    CredentialFront front("Socks5", cases[i].credentials);
    const auto curl = RunCommand(fmt::format("curl -sS --max-time 10 --socks5-hostname {}127.0.0.1:{} {} 2>&1",
                                             cases[i].user_info, front.Proxy().port(), Origin()));
    if (cases[i].fetched) {
      EXPECT_EQ(curl.exit_code, kFetched) << curl.output;
      EXPECT_EQ(curl.output, "origin saw /page");
    } else {
      EXPECT_EQ(curl.exit_code, 97) << curl.output;
    }
  }
}

}  // namespace
}  // namespace quorvan::test
