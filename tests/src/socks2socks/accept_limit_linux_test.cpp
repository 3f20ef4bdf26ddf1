// The SOCKS5 front in a child process whose descriptor limit leaves room for
// a handful of connections, with many more clients than that: the accept
// loop pauses and goes on, and the tunnel already open keeps relaying.
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include <boost/asio/ip/tcp.hpp>

#include "base/log.h"
#include "direct_upstream.h"
#include "echo_servers.h"
#include "front_harness.h"
#include "loopback_client.h"
#include "recording_sink.h"
#include "socks2socks/socks2socks.h"
#include "socks_test_client.h"

namespace quorvan::test {
namespace {

namespace asio = boost::asio;
using tcp = asio::ip::tcp;

// Descriptors the front may open beyond those it holds once it listens.
constexpr long kSpareDescriptors = 10;
constexpr int kIdleClients = 60;
const std::string kRetryRecord = "accept failed, retrying: ";

template <typename Value>
bool WriteValue(int fd, const Value& value) {
  return write(fd, &value, sizeof value) == static_cast<ssize_t>(sizeof value);
}

template <typename Value>
bool ReadValue(int fd, Value& value) {
  return read(fd, &value, sizeof value) == static_cast<ssize_t>(sizeof value);
}

long OpenDescriptors() {
  return std::distance(std::filesystem::directory_iterator("/proc/self/fd"), std::filesystem::directory_iterator());
}

struct ChildReport {
  std::uint8_t front_ran_until_quit = 0;
  std::uint8_t retry_records = 0;
};

// The child: runs the front with the upstream port it is sent, sends back
// the front's port, and on the stop byte quits and reports.
[[noreturn]] void RunFrontChild(int from_parent, int to_parent) {
  RecordingSink& sink = RecordingSink::Installed();
  log::SetMaxLevel(log::LevelFilter::Error);
  std::uint16_t upstream_port = 0;
  if (!ReadValue(from_parent, upstream_port)) _exit(2);
  FrontHarness front(RunSocksFront, tcp::endpoint(asio::ip::address_v4::loopback(), upstream_port));
  rlimit limit{};
  if (getrlimit(RLIMIT_NOFILE, &limit) != 0) _exit(3);
  limit.rlim_cur = static_cast<rlim_t>(OpenDescriptors() + kSpareDescriptors);
  if (setrlimit(RLIMIT_NOFILE, &limit) != 0) _exit(3);
  if (!WriteValue(to_parent, front.Endpoint().port())) _exit(4);

  std::uint8_t stop = 0;
  if (!ReadValue(from_parent, stop)) _exit(5);
  ChildReport report;
  report.front_ran_until_quit = front.Quit() ? 0 : 1;
  const auto records = sink.Messages(log::Level::Error, log::kSocksTarget);
  report.retry_records = static_cast<std::uint8_t>(std::min<std::ptrdiff_t>(
      255, std::count_if(records.begin(), records.end(),
                         [](const std::string& record) { return record.starts_with(kRetryRecord); })));
  _exit(WriteValue(to_parent, report) ? 0 : 6);
}

void ExpectEcho(SocksTestClient& tunnel, const std::string& text) {
  ASSERT_FALSE(tunnel.Write(BytesOf(text)));
  auto echoed = tunnel.ReadExactly(text.size());
  ASSERT_TRUE(echoed) << echoed.error().message();
  EXPECT_EQ(*echoed, BytesOf(text));
}

void OpenTunnel(SocksTestClient& tunnel, const tcp::endpoint& destination) {
  ASSERT_FALSE(tunnel.Greet());
  auto reply = tunnel.Request(ConnectRequest(destination));
  ASSERT_TRUE(reply) << reply.error().message();
  ASSERT_EQ((*reply)[1], 0x00);
}

TEST(AcceptLimitTest, ExhaustedDescriptorsPauseTheAcceptLoopWithoutEndingTheRunOrItsTunnels) {
  // Forked before this process starts any thread.
  std::array<int, 2> to_child{};
  std::array<int, 2> to_parent{};
  ASSERT_EQ(pipe(to_child.data()), 0);
  ASSERT_EQ(pipe(to_parent.data()), 0);
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    close(to_child[1]);
    close(to_parent[0]);
    RunFrontChild(to_child[0], to_parent[1]);
  }
  close(to_child[0]);
  close(to_parent[1]);
  // Should the test stop early, the child sees the stop pipe close and ends.
  struct ChildReaper {
    pid_t pid;
    int stop_fd;
    ~ChildReaper() {
      if (stop_fd >= 0) close(stop_fd);
      if (pid > 0) waitpid(pid, nullptr, 0);
    }
  } reaper{child, to_child[1]};

  TcpEchoServer echo;
  const auto upstream = StartDirectUpstream();
  ASSERT_TRUE(WriteValue(to_child[1], upstream->Endpoint().port()));
  std::uint16_t front_port = 0;
  ASSERT_TRUE(ReadValue(to_parent[0], front_port)) << "the child ended before its front listened";
  const tcp::endpoint front(asio::ip::address_v4::loopback(), front_port);

  SocksTestClient first(front);
  ASSERT_NO_FATAL_FAILURE(OpenTunnel(first, echo.endpoint()));
  ASSERT_NO_FATAL_FAILURE(ExpectEcho(first, "before"));

  const auto exhaustion_start = std::chrono::steady_clock::now();
  {
    // The kernel completes these handshakes; the front runs out of
    // descriptors accepting them and keeps failing while they stay open.
    std::vector<std::unique_ptr<LoopbackClient>> idle;
    for (int i = 0; i < kIdleClients; ++i) idle.push_back(std::make_unique<LoopbackClient>(front));
    // Held on purpose past a second, so that retry records would outnumber
    // the one-a-second limit checked below if it did not hold.
    std::this_thread::sleep_for(std::chrono::milliseconds(1500));
    ASSERT_NO_FATAL_FAILURE(ExpectEcho(first, "during"));
  }

  // Once the idle clients have gone, new ones are served again.
  SocksTestClient second(front);
  ASSERT_NO_FATAL_FAILURE(OpenTunnel(second, echo.endpoint()));
  ASSERT_NO_FATAL_FAILURE(ExpectEcho(second, "after"));
  ASSERT_NO_FATAL_FAILURE(ExpectEcho(first, "still"));

  const auto exhaustion_span = std::chrono::steady_clock::now() - exhaustion_start;
  ASSERT_TRUE(WriteValue(to_child[1], std::uint8_t{1}));
  ChildReport report;
  ASSERT_TRUE(ReadValue(to_parent[0], report));
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  reaper.pid = 0;
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  EXPECT_EQ(report.front_ran_until_quit, 1);
  // At most one record a second, however long a slow machine took: the
  // failures fall within the span measured here.
  const auto span_seconds = std::chrono::ceil<std::chrono::seconds>(exhaustion_span).count();
  EXPECT_GE(report.retry_records, 1);
  EXPECT_LE(report.retry_records, span_seconds + 1) << "over " << span_seconds << " s";
}

}  // namespace
}  // namespace quorvan::test
