// A real HTTP client through the front: curl, with the direct SOCKS5 server
// as the upstream and the origin server (or Python's http.server) behind it.
#include <array>
#include <filesystem>
#include <fstream>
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
#include "server_process_linux.h"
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

TEST_F(HttpFrontCurlTest, GetReachesTheOriginInOriginForm) {
  const CommandResult curl = RunCommand(Curl("", "/page?x=1"));
  EXPECT_EQ(curl.exit_code, 0);
  EXPECT_EQ(curl.output, "origin saw /page?x=1");
}

// Python's http.server answers 404 to a target in absolute form, so only a
// request in origin form fetches the file.
TEST_F(HttpFrontCurlTest, PlainGetFetchesAFileFromPythonsHttpServer) {
  const auto python = FindProgram({"/usr/bin/python3"});
  if (!python) GTEST_SKIP() << "python3 is not installed (Debian package python3)";
  auto directory = ServerProcess::MakeDirectory("zeq-http-server");
  ASSERT_TRUE(directory) << directory.error().message();
  const std::filesystem::path site = *directory / "site";
  std::filesystem::create_directory(site);
  std::ofstream(site / "page.txt") << "served by http.server\n";
  const unsigned short port = FreeLoopbackPort();
  auto server = ServerProcess::Start({python->string(), "-m", "http.server", std::to_string(port), "--bind",
                                      "127.0.0.1", "--directory", site.string()},
                                     port, std::move(*directory));
  ASSERT_TRUE(server) << "http.server did not start: " << server.error().message();

  const CommandResult curl =
      RunCommand(fmt::format("curl -sS --fail --max-time 10 -x http://{} http://127.0.0.1:{}/page.txt",
                             EndpointText(front_.Endpoint()), port));
  EXPECT_EQ(curl.exit_code, 0) << (*server)->Log();
  EXPECT_EQ(curl.output, "served by http.server\n");
}

TEST_F(HttpFrontCurlTest, ConnectTunnelCarriesTheRequest) {
  const CommandResult curl = RunCommand(Curl("-p", "/tunnelled"));
  EXPECT_EQ(curl.exit_code, 0);
  EXPECT_EQ(curl.output, "origin saw /tunnelled");
}

}  // namespace
}  // namespace quorvan::test
