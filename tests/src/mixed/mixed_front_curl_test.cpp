// Real clients of both protocols on the one port: curl as an HTTP proxy
// client (plain and CONNECT) and as a SOCKS5 client that leaves the name to
// the proxy, with the direct SOCKS5 server as the upstream.
#include <array>
#include <memory>
#include <string>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "base/target_address.h"
#include "direct_upstream.h"
#include "front_harness.h"
#include "mixed/mixed_front.h"
#include "origin_server.h"
#include "shell_command_posix.h"

namespace quorvan::test {
namespace {

TEST(MixedFrontCurlTest, CurlFetchesThroughTheOnePortWithEitherProtocol) {
  OriginServer origin{[](const OriginRequest& request) { return MakeOriginResponse("origin saw " + request.target); }};
  const std::unique_ptr<zeq::DirectSocks5Server> socks = StartDirectUpstream();
  FrontHarness front{RunMixedFront, socks->Endpoint()};
  const std::string proxy = EndpointText(front.Endpoint());
  const std::string url = fmt::format("http://{}/page", EndpointText(origin.Endpoint()));
  struct Case {
    std::string options;
    std::string seen;
  };
  const auto cases = std::to_array<Case>({
      {"-x http://" + proxy, "origin saw /page"},
      {"-p -x http://" + proxy, "origin saw /page"},
      {"--socks5-hostname " + proxy, "origin saw /page"},
  });
  // Twice, so that each protocol follows the other once.
  for (int round = 0; round < 2; ++round) {
    for (const Case& c : cases) {
      SCOPED_TRACE(c.options);
      const CommandResult curl = RunCommand(fmt::format("curl -sS --max-time 10 {} {} 2>&1", c.options, url));
      EXPECT_EQ(curl.exit_code, 0) << curl.output;
      EXPECT_EQ(curl.output, c.seen);
    }
  }
}

}  // namespace
}  // namespace quorvan::test
