/*
 * Checks what the pipe listener does with its socket in the file system: where it is made and with
 * which mode, what happens to a socket or file already at the path, and when it goes away. The
 * endpoint in the fixture points the runtime directory at a temporary one, and listeners are then
 * made directly or run inside a server thread. Other cases capture stderr to check the log.
 */
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "common/unique_fd_posix.h"
#include "pipe_test_support.h"
#include "service/pipe_endpoint_posix.h"
#include "service/pipe_port.h"

namespace trelvis::testing {
namespace {

// Each test gets an endpoint of its own, so a socket left by one test is not in the way of the
// next.
class SocketStandInTest : public ::testing::Test {
 protected:
  std::string SocketPath() const { return PipeSocketPath(endpoint_.name()); }

  TestPipeEndpoint endpoint_;
};

TEST_F(SocketStandInTest, SocketLivesInTheRuntimeDirectoryWithMode0660) {
  const auto listener = MakePipeListener(endpoint_.name());
  ASSERT_EQ(listener->CreateInstance(), 0);
  EXPECT_EQ(SocketPath(), std::string(std::getenv("TRELVIS_RUNTIME_DIR")) + "/zeqTrelvisPipe");
  struct stat status {};
  ASSERT_EQ(::stat(SocketPath().c_str(), &status), 0);
  EXPECT_TRUE(S_ISSOCK(status.st_mode));
  // The mask drops the file type bits that st_mode also holds and keeps the permissions.
  EXPECT_EQ(status.st_mode & 0777, 0660u);
}

TEST_F(SocketStandInTest, StaleSocketIsReplacedAndTheSocketGoesWithTheServer) {
  {
    // A socket left bound by a server that is gone.
    const UniqueFd stale(::socket(AF_UNIX, SOCK_SEQPACKET, 0));
    const auto address = PipeSocketAddress(SocketPath());
    ASSERT_TRUE(address);
    // The descriptor is closed at the end of this block, but a bound socket file stays on disk
    // until it is unlinked; that is what makes it stale.
    ASSERT_EQ(::bind(stale.Get(), reinterpret_cast<const sockaddr*>(&*address), sizeof *address),
              0);
  }
  RecordingHandler handler;
  {
    // The server lives in a block of its own so that its destructor has joined the accept loop
    // before the path is checked.
    RunningPipeServer server(endpoint_.name(), handler);
    auto client = ConnectWhenReady(endpoint_.name());
    ASSERT_NE(client, nullptr);
    EXPECT_EQ(Exchange(*client, "hello").message, "re:hello");
    client.reset();
    // The request and the disconnect call.
    handler.WaitForCalls(2);
  }
  EXPECT_FALSE(std::filesystem::exists(SocketPath()));
}

TEST_F(SocketStandInTest, NonSocketFileAtThePathIsLeftAlone) {
  std::ofstream(SocketPath()) << "not a socket";
  const auto listener = MakePipeListener(endpoint_.name());
  EXPECT_EQ(listener->CreateInstance(), EADDRINUSE);
  std::ifstream file(SocketPath());
  std::string content;
  std::getline(file, content);
  EXPECT_EQ(content, "not a socket");
}

// A second server learns from the lock beside the socket that the name is
// taken; the first sees no connection from it and keeps its socket.
TEST_F(SocketStandInTest, SecondServerLeavesTheRunningOneAlone) {
  RecordingHandler handler;
  RunningPipeServer server(endpoint_.name(), handler);
  auto client = ConnectWhenReady(endpoint_.name());
  ASSERT_NE(client, nullptr);
  EXPECT_EQ(Exchange(*client, "first").message, "re:first");

  const auto second = MakePipeListener(endpoint_.name());
  EXPECT_EQ(second->CreateInstance(), EADDRINUSE);

  auto next = ConnectWhenReady(endpoint_.name());
  ASSERT_NE(next, nullptr);
  EXPECT_EQ(Exchange(*next, "next").message, "re:next");
  const auto calls = handler.WaitForCalls(2);
  // Both clients are still connected, so there are two requests and no disconnect call yet.
  ASSERT_EQ(calls.size(), 2u);
  EXPECT_EQ(calls[1].text, "next");
  client.reset();
  next.reset();
  // Two requests and two disconnects. Waiting for them keeps the handler alive until the
  // connections have made their last calls.
  handler.WaitForCalls(4);
}

// Debug lines reach stderr here, so the log can be read back.
TEST_F(SocketStandInTest, LoggedRequestCannotWriteALineOfItsOwn) {
  RecordingHandler handler;
  RunningPipeServer server(endpoint_.name(), handler);
  auto client = ConnectWhenReady(endpoint_.name());
  ASSERT_NE(client, nullptr);
  ::testing::internal::CaptureStderr();
  Exchange(*client, "x\nMonitoring stopped.\r\n\x1b[2K\x7f");
  const std::string log = ::testing::internal::GetCapturedStderr();
  // Control characters come out as visible escapes, so the whole request stays on one line and the
  // only real newline is the one that ends it.
  EXPECT_EQ(log, "x\\nMonitoring stopped.\\r\\n\\x1b[2K\\x7f\n");
  client.reset();
  handler.WaitForCalls(2);
}

TEST_F(SocketStandInTest, CreationFailureIsLogged) {
  const auto squatter = MakePipeListener(endpoint_.name());
  ASSERT_EQ(squatter->CreateInstance(), 0);
  RecordingHandler handler;
  PipeServer server;
  server.pipeName = endpoint_.name();
  server.handler = &RecordingHandler::Handle;
  server.context = &handler;
  ::testing::internal::CaptureStderr();
  // Runs on the test's own thread: it returns because the squatter holds the name, so no stop
  // request is needed.
  RunPipeServer(server);
  // 98 is EADDRINUSE on Linux.
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "CreateNamedPipe failed with error 98\n\n");
}

}  // namespace
}  // namespace trelvis::testing
