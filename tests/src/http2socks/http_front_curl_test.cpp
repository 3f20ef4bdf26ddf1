// A real HTTP client through the front: curl, with the direct SOCKS5 server
// as the upstream and the origin server behind it.
#include <array>
#include <memory>
#include <string>

#include <fmt/format.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "base/target_address.h"
#include "direct_upstream.h"
#include "front_harness.h"
#include "http2socks/http2socks.h"
#include "origin_server.h"
#include "shell_command_posix.h"

namespace quorvan::test {
namespace {

class HttpFrontCurlTest : public testing::Test {
 protected:
  // -sS: no progress meter, but errors on standard error.
  std::string Curl(std::string_view options, std::string_view path) const {
    return fmt::format("curl -sS --max-time 10 {} -x http://{} http://{}{}", options, EndpointText(front_.Endpoint()),
                       EndpointText(origin_.Endpoint()), path);
  }

  OriginServer origin_{[](const OriginRequest& request) { return MakeOriginResponse("origin saw " + request.target); }};
  std::unique_ptr<zeq::DirectSocks5Server> socks_ = StartDirectUpstream();
  FrontHarness front_{RunHttpFront, socks_->Endpoint()};
};

TEST_F(HttpFrontCurlTest, GetIsForwardedWithItsAbsoluteTarget) {
  const CommandResult curl = RunCommand(Curl("", "/page?x=1"));
  EXPECT_EQ(curl.exit_code, 0);
  EXPECT_EQ(curl.output, fmt::format("origin saw http://{}/page?x=1", EndpointText(origin_.Endpoint())));
}

TEST_F(HttpFrontCurlTest, ConnectTunnelCarriesTheRequest) {
  const CommandResult curl = RunCommand(Curl("-p", "/tunnelled"));
  EXPECT_EQ(curl.exit_code, 0);
  EXPECT_EQ(curl.output, "origin saw /tunnelled");
}

}  // namespace
}  // namespace quorvan::test
