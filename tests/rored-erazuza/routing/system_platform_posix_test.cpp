// The Linux stand-ins against the kernel. Address changes are made in a
// network namespace of the test's own, so the machine's addresses are never
// touched.
#include <net/if.h>
#include <sched.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <cstring>

#include "dnsguard/dns_block.h"
#include "routing/address_change_watcher.h"
#include "routing/system_routing_calls.h"

namespace trelvis {
namespace {

constexpr int kNoNamespace = 77;

bool BringLoopbackUp() {
  const int fd = socket(AF_INET, SOCK_DGRAM, 0);
  if (fd < 0) return false;
  ifreq request{};
  std::strncpy(request.ifr_name, "lo", IFNAMSIZ - 1);
  bool up = ioctl(fd, SIOCGIFFLAGS, &request) == 0;
  request.ifr_flags = static_cast<short>(request.ifr_flags | IFF_UP);
  up = up && ioctl(fd, SIOCSIFFLAGS, &request) == 0;
  close(fd);
  return up;
}

// Runs in a forked child inside fresh user and network namespaces; the exit
// code names the first step that went wrong.
int WatchLoopbackComingUp() {
  using Outcome = AddressChangeWatcher::Outcome;
  if (unshare(CLONE_NEWUSER | CLONE_NEWNET) != 0) return kNoNamespace;
  const auto watcher = CreateSystemAddressChangeWatcher();
  std::int32_t error = 0;
  if (watcher->WatchAddresses() != 0 || watcher->WatchRoutes() != 0) return 1;
  // Bringing lo up gives it 127.0.0.1 and the local routes that go with it.
  if (!BringLoopbackUp()) return 2;
  bool addressChanged = false;
  bool routeChanged = false;
  for (int i = 0; i < 20; ++i) {
    const Outcome outcome = watcher->Wait(std::chrono::milliseconds(500), error);
    if (outcome == Outcome::kQuiet) break;
    addressChanged = addressChanged || outcome == Outcome::kAddressChanged;
    routeChanged = routeChanged || outcome == Outcome::kRouteChanged;
  }
  if (!addressChanged) return 3;
  if (!routeChanged) return 4;
  if (watcher->WatchAddresses() != 0) return 5;
  watcher->SignalExit();
  if (watcher->Wait(std::chrono::milliseconds(5000), error) != Outcome::kExit) return 6;
  if (SystemIpv6LoopbackInterfaceIndex() != if_nametoindex("lo")) return 7;
  return 0;
}

TEST(SystemPlatformPosixTest, NetlinkWatcherReportsAddressAndRouteChangesAndTheExitSignal) {
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    alarm(10);  // a watcher that never wakes ends the child, not the run
    _exit(WatchLoopbackComingUp());
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status)) << "the watcher never woke";
  if (WEXITSTATUS(status) == kNoNamespace) GTEST_SKIP() << "no user namespaces here";
  EXPECT_EQ(WEXITSTATUS(status), 0);
}

TEST(SystemPlatformPosixTest, AdaptersAreTheKernelInterfaces) {
  std::uint32_t bufferSize = 16384;
  std::vector<Adapter> adapters;
  ASSERT_EQ(SystemAdapterList().ListAdapters(AdapterQuery::kIpv4, bufferSize, adapters), 0u);
  const auto lo = std::find_if(adapters.begin(), adapters.end(),
                               [](const Adapter& a) { return a.friendlyName == u"lo"; });
  ASSERT_NE(lo, adapters.end());
  EXPECT_EQ(lo->ipv4IfIndex, if_nametoindex("lo"));
  EXPECT_EQ(lo->ipv6IfIndex, if_nametoindex("lo"));
}

TEST(SystemPlatformPosixTest, StandInEngineTakesTheWholeBlock) {
  DnsBlock& block = ProcessDnsBlock();
  ::testing::internal::CaptureStdout();
  ASSERT_EQ(block.Install(u"lo"), 0u);
  EXPECT_THAT(::testing::internal::GetCapturedStdout(),
              ::testing::EndsWith("connected to filtering engine\ncreated filtering sublayer\n"
                                  "port 53 blocked with filter 1"
                                  "whitelisted traffic on lo with filter 2\n"
                                  "TCP port 53 blocked with filter 3\n"
                                  "IPv6 port 53 blocked with filter 4\n"
                                  "IPv6 TCP port 53 blocked with filter 5\n"
                                  "whitelisted IPv6 traffic on lo with filter 6\n"));
  block.Remove();
  EXPECT_FALSE(block.IsInstalled());
  // Closing forgot the sublayer and filters, so a new install succeeds; the
  // ids go on counting, as the engine's own do.
  ::testing::internal::CaptureStdout();
  ASSERT_EQ(block.Install(u"lo"), 0u);
  EXPECT_THAT(::testing::internal::GetCapturedStdout(),
              ::testing::HasSubstr("port 53 blocked with filter 7"));
  block.Remove();
}

}  // namespace
}  // namespace trelvis
