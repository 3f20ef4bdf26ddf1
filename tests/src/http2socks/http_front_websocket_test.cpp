// A real WebSocket client and echo server (python3-websockets) through the
// front as a plain proxy request: the origin's 101 turns the connection into
// a tunnel, and every frame comes back intact.
#include <memory>
#include <string>

#include <fmt/format.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "base/log.h"
#include "base/target_address.h"
#include "direct_upstream.h"
#include "front_harness.h"
#include "http2socks/http2socks.h"
#include "recording_sink.h"
#include "shell_command_posix.h"

namespace quorvan::test {
namespace {

using testing::Contains;
using testing::IsEmpty;
using testing::StartsWith;

TEST(HttpFrontWebSocketTest, EchoThroughAPlainProxyRequestComesBackIntact) {
  log::SetMaxLevel(log::LevelFilter::Debug);
  RecordingSink& sink = RecordingSink::Installed();
  sink.Clear();
  std::unique_ptr<zeq::DirectSocks5Server> socks = StartDirectUpstream();
  FrontHarness front(RunHttpFront, socks->Endpoint());

  // Debian's interpreter, which has the module, whatever python3 the path finds first.
  const CommandResult client =
      RunCommand(fmt::format("/usr/bin/python3 {} {}", WEBSOCKET_ECHO_SCRIPT, EndpointText(front.Endpoint())));
  EXPECT_EQ(client.exit_code, 0);
  EXPECT_EQ(client.output, "str of 23: intact\nbytes of 1024: intact\nstr of 300000: intact\n");

  EXPECT_TRUE(front.WaitForTasksToEnd());
  EXPECT_THAT(sink.Messages(log::Level::Debug, log::kHttpTarget), Contains(StartsWith("client wrote ")));
  EXPECT_THAT(sink.Messages(log::Level::Error, log::kHttpTarget), IsEmpty());
}

}  // namespace
}  // namespace quorvan::test
