// The real trelvis binary in the foreground, driven over its socket.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "common/runtime_directory_posix.h"
#include "common/text.h"
#include "fake_tools/fake_tool_dir.h"
#include "pipe_test_support.h"
#include "routing/route_tables.h"
#include "service/pipe_endpoint_posix.h"
#include "support/shell_command_posix.h"

// POSIX leaves this declaration to the program. Spawn hands the environment on, so the children
// see TRELVIS_RUNTIME_DIR as the endpoint has set it.
extern char** environ;

namespace trelvis::testing {
namespace {

namespace fs = std::filesystem;
using Runs = std::vector<std::string>;

// A network of its own: the TAP adapter with an address of its own (the DNS
// block looks among the IPv4 adapters), and an uplink whose default route
// goes through a made-up next hop. The kernel has no dummy links here, so
// the TAP is a tap device and the uplink one end of a veth pair.
constexpr char kNamespaceSetup[] =
    "set -e\n"
    "ip link set lo up\n"
    "ip tuntap add dev zeq-route-tap0 mode tap\n"
    "ip addr add 10.0.85.2/24 dev zeq-route-tap0\n"
    "ip link set zeq-route-tap0 up\n"
    "ip link add zeq-up0 type veth peer name zeq-up1\n"
    "ip link set zeq-up1 up\n"
    "ip addr add 192.0.2.2/24 dev zeq-up0\n"
    "ip link set zeq-up0 up\n"
    "ip route add default via 192.0.2.1\n"
    "exec \"$0\"\n";

// A file that does not exist yet reads as an empty string, so callers can poll an output file
// before the child has written to it.
std::string ReadFile(const fs::path& path) {
  std::ifstream file(path);
  return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
}

// Whether the file holds the text within the patience.
bool WaitForText(const fs::path& path, const std::string& text,
                 std::chrono::milliseconds patience = kPatience) {
  const auto deadline = std::chrono::steady_clock::now() + patience;
  // The whole file is read anew each round, so a text that the service writes in two pieces is
  // still found once it is complete.
  while (ReadFile(path).find(text) == std::string::npos) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return true;
}

// Starts a child with its output and errors in files and returns its pid, or -1 when it could not
// be started. Both files are truncated, so a log holds only the lines of the latest start and a
// text from an earlier service cannot satisfy WaitForText. The caller has to reap the child with
// WaitForExit.
pid_t Spawn(const std::vector<std::string>& arguments, const fs::path& output,
            const fs::path& errors) {
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, output.c_str(),
                                   O_WRONLY | O_CREAT | O_TRUNC, 0600);
  posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, errors.c_str(),
                                   O_WRONLY | O_CREAT | O_TRUNC, 0600);
  std::vector<char*> argv;
  // The cast only meets the signature, as posix_spawnp does not change the strings. They belong to
  // arguments, which outlives the call.
  for (const std::string& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
  argv.push_back(nullptr);
  pid_t pid = -1;
  // The p variant searches PATH, which lets tests name "sh", "ip" and "unshare" without a
  // directory. Failure comes back as the return value, not through errno.
  if (posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ) != 0) pid = -1;
  posix_spawn_file_actions_destroy(&actions);
  return pid;
}

// The exit status, or -1 when the process had to be killed after kPatience.
int WaitForExit(pid_t pid) {
  const auto deadline = std::chrono::steady_clock::now() + kPatience;
  int status = 0;
  // With WNOHANG a result of 0 means that the child is still running. After the kill below, the
  // blocking waitpid collects the child so that no zombie stays.
  while (::waitpid(pid, &status, WNOHANG) == 0) {
    if (std::chrono::steady_clock::now() > deadline) {
      ::kill(pid, SIGKILL);
      ::waitpid(pid, &status, 0);
      return -1;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  // Death by a signal has no exit status and also gives -1, so a test that expects 0 fails on a
  // crash.
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Runs are recorded with "|" between their words, so this matches both "route|delete|..." and
// "netsh|interface|ipv4|delete|route|..." but no word that merely contains "delete".
bool IsDelete(const std::string& run) { return run.find("|delete|") != std::string::npos; }

// The reset's delete for a recorded add, set or change run.
std::string DeleteOf(const std::string& add) {
  std::vector<std::string> words;
  std::istringstream fields(add);
  for (std::string word; std::getline(fields, word, '|');) words.push_back(word);
  if (words.size() > 6 && words[0] == "netsh" && words[2] == "ipv4" && words[5].ends_with("/32")) {
    return "route|delete|" + words[5].substr(0, words[5].size() - 3);
  }
  // An interface given in quotes also leads to the route tool, but here the prefix keeps its
  // length.
  if (words.size() > 7 && words[0] == "netsh" && words[2] == "ipv4" &&
      words[7].starts_with("interface=\"")) {
    return "route|delete|" + words[5];
  }
  if (words.size() > 7 && words[0] == "netsh" && words[2] == "ipv4") {
    return "netsh|interface|ipv4|delete|route|" + words[5] + "|" + words[7];
  }
  // The IPv6 form takes its last word from index 6, one earlier than IPv4.
  if (words.size() > 6 && words[0] == "netsh" && words[2] == "ipv6") {
    return "netsh|interface|ipv6|delete|route|" + words[5] + "|" + words[6];
  }
  if (words.size() > 2 && words[0] == "route" && words[1] == "change") {
    return "route|delete|" + words[2];
  }
  // This text equals no recorded run, so a comparison fails and shows the command that was not
  // recognised.
  return "no delete for " + add;
}

// Called from the test bodies, when the fixture's endpoint has already set TRELVIS_RUNTIME_DIR.
fs::path StateDirectory() { return fs::path(RuntimeDirectory()) / "zeqTrelvis"; }
fs::path JournalPath() { return StateDirectory() / "routes.journal"; }

constexpr char kConfigure[] =
    R"({"action":"configureRouting","parameters":{"proxyIp":"192.0.2.10",)"
    R"("tapDeviceName":"zeq-route-tap0","tapDeviceGatewayIp":"10.0.85.1","isAutoConnect":true}})";

// What a finished child left behind. An exitCode of -1 stands for a child that did not start, was
// killed after kPatience or died by a signal.
struct Finished {
  int exitCode;
  std::string output;
  std::string errors;
};

// Runs the service as a child process whose route and netsh commands go to fake tools that record
// them, so the tests compare command lines, not kernel routes. A test usually starts the service,
// talks to it over its socket or through trelvis-request, then compares tools_.Runs() and the log
// in service.err. The service has to be gone before the members are destroyed, as its files lie in
// their directories.
class ServiceEndToEndTest : public ::testing::Test {
 protected:
  ~ServiceEndToEndTest() override {
    // Reached with a live service when an ASSERT has left a test early. Nothing has signalled the
    // service then, so this usually takes the full kPatience.
    if (service_ > 0) WaitForExit(service_);  // kills it after kPatience
  }

  fs::path Scratch(const std::string& name) const { return tools_.path() / name; }

  Finished Run(const std::vector<std::string>& arguments) const {
    // The same two files serve each call, which is why the result carries copies of their
    // contents.
    const pid_t pid = Spawn(arguments, Scratch("run.out"), Scratch("run.err"));
    EXPECT_GT(pid, 0) << arguments[0];
    const int exitCode = pid > 0 ? WaitForExit(pid) : -1;
    return {exitCode, ReadFile(Scratch("run.out")), ReadFile(Scratch("run.err"))};
  }

  // All requests go to one trelvis-request process as separate arguments. The tests expect one
  // line of output for each answered request, in the same order.
  Finished Request(const std::vector<std::string>& requests) const {
    std::vector<std::string> arguments{TRELVIS_REQUEST_PATH};
    arguments.insert(arguments.end(), requests.begin(), requests.end());
    return Run(arguments);
  }

  // Starts the service and waits until it answers on its socket.
  void StartService(const std::vector<std::string>& arguments) {
    // Stored before the checks, so the destructor reaps the service even when one of them fails.
    service_ = Spawn(arguments, Scratch("service.out"), Scratch("service.err"));
    // A failed ASSERT returns from this helper only. The calling test goes on and meets the
    // failure in its own checks.
    ASSERT_GT(service_, 0);
    // The connection is a temporary that closes at the end of this statement. It counts as the
    // service's connection 1, so a test's own connections start at 2.
    ASSERT_NE(ConnectWhenReady(endpoint_.name()), nullptr) << ReadFile(Scratch("service.err"));
    // That connection's disconnect reset must not come after the test's configuration.
    ASSERT_TRUE(WaitForText(Scratch("service.err"), "client disconnected.\n"));
  }

  void StartInNamespace() {
    // The word after the script becomes its $0, so the final exec "$0" runs the service. unshare
    // and sh are each replaced by the next program, so service_ stays the pid of trelvis itself,
    // and signals and /proc lookups reach it directly.
    StartService({"unshare", "--net", "sh", "-c", kNamespaceSetup, TRELVIS_PATH});
  }

  // An empty text when this process may make a network namespace as the test needs it.
  std::string NamespaceUnavailable() const {
    // The probe runs the whole setup with "true" in the service's place. A missing tool or a
    // device the kernel refuses then skips the test with its reason instead of failing it.
    if (::geteuid() != 0) return "needs root to create a network namespace";
    const Finished probe = Run({"unshare", "--net", "sh", "-c", kNamespaceSetup, "true"});
    return probe.exitCode == 0 ? "" : "cannot set up a network namespace: " + probe.errors;
  }

  // SIGKILL: the service ends as in a crash, with no reset and no clean-up.
  void Kill() {
    ::kill(service_, SIGKILL);
    // The exchange clears service_, so the destructor does not wait for a pid that has been
    // reaped. The exit status is ignored: after SIGKILL it is -1.
    WaitForExit(std::exchange(service_, 0));
  }

  // The runs of the start-up undo of a service started after earlierRuns.
  Runs RunsAfter(std::size_t earlierRuns) const {
    // The start is clamped to the end, so with fewer runs than earlierRuns the result is empty.
    // With 44 runs and 22 earlier ones it holds the last 22.
    const Runs runs = tools_.Runs();
    return {runs.begin() + static_cast<std::ptrdiff_t>(std::min(earlierRuns, runs.size())),
            runs.end()};
  }

  // Sends SIGTERM; the service's exit status. No sanitizer may have spoken.
  int Stop() {
    ::kill(service_, SIGTERM);
    // The log is read only after the exit, so it is complete, including what a sanitizer reports
    // at the end of the process.
    const int exitCode = WaitForExit(std::exchange(service_, 0));
    const std::string log = ReadFile(Scratch("service.err"));
    EXPECT_EQ(log.find("Sanitizer"), std::string::npos) << log;
    EXPECT_EQ(log.find("runtime error:"), std::string::npos) << log;
    return exitCode;
  }

  // The service's line of /proc/PID/status for the key, e.g. "Threads".
  std::string ServiceStatus(const std::string& key) const {
    std::istringstream status(ReadFile("/proc/" + std::to_string(service_) + "/status"));
    for (std::string line; std::getline(status, line);) {
      // The colon keeps a key from matching a longer one that starts with the same letters. The
      // whole line is returned, key included.
      if (line.starts_with(key + ":")) return line;
    }
    return key + ": unknown";
  }

  std::size_t ServiceDescriptors() const {
    // Each entry of this directory is one open descriptor, so the count includes the service's log
    // files and listening socket besides its connections. If the directory cannot be opened, the
    // iterator is at its end and the count is 0.
    const fs::path descriptors = "/proc/" + std::to_string(service_) + "/fd";
    std::error_code error;
    const auto count = std::distance(fs::directory_iterator(descriptors, error), {});
    return static_cast<std::size_t>(count);
  }

  // Every route run takes 100 ms more, so that a configuration lasts a while.
  void SlowDownRoute() const {
    // The fake tool moves to slow/route, and a script in its old place sleeps and then runs it
    // with the same arguments. A run is therefore recorded only after its 100 ms. Call this once
    // per test: a second call would move the script over the fake tool, and the script would then
    // run itself.
    const fs::path recording = tools_.path() / "slow" / "route";
    fs::create_directory(recording.parent_path());
    fs::rename(tools_.ToolPath("route"), recording);
    std::ofstream(tools_.ToolPath("route"))
        << "#!/bin/sh\nsleep 0.1\nexec '" << recording.string() << "' \"$@\"\n";
    // The stream was a temporary and has closed the script by now. A file created by ofstream is
    // not executable until this is set.
    fs::permissions(tools_.ToolPath("route"), fs::perms::owner_all, fs::perm_options::add);
  }

  // Returns as soon as there are count runs, or after kPatience with those there are, so the
  // caller has to check the size. Needed wherever the service acts without a reply, such as the
  // reset after a disconnect.
  Runs WaitForRuns(std::size_t count) const {
    const auto deadline = std::chrono::steady_clock::now() + kPatience;
    Runs runs = tools_.Runs();
    while (runs.size() < count && std::chrono::steady_clock::now() < deadline) {
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
      runs = tools_.Runs();
    }
    return runs;
  }

  // The service with a slow route tool, and a configure under way on a new
  // connection: that connection once `runs` of its commands have run, null
  // when they do not.
  std::unique_ptr<PipeClientConnection> ConfigureUnderWay(std::size_t runs) {
    SlowDownRoute();
    StartInNamespace();
    auto client = ConnectWhenReady(endpoint_.name());
    // A value from WriteMessage is a failure. The reply is deliberately left unread, because
    // waiting for it would mean waiting for the end of the configuration.
    if (!client || client->WriteMessage(kConfigure) || WaitForRuns(runs).size() < runs)
      return nullptr;
    return client;
  }

  // The runs after the first earlierRuns are the 22 deletes of one reset.
  void ExpectOneResetAfter(std::size_t earlierRuns) const {
    // earlierRuns counts all runs so far: 22 after one configuration, 44 after two, 56 after one
    // configuration and one move to another gateway.
    const Runs runs = WaitForRuns(earlierRuns + 22);
    ASSERT_EQ(runs.size(), earlierRuns + 22);
    const auto reset = runs.begin() + static_cast<std::ptrdiff_t>(earlierRuns);
    EXPECT_EQ(std::count_if(reset, runs.end(), IsDelete), 22);
  }

  zeq::testing::FakeToolDir tools_;
  TestPipeEndpoint endpoint_;
  // Zero when there is nothing to reap and -1 when the start failed, hence the checks for a value
  // above 0.
  pid_t service_ = 0;
};

// Runs without a namespace of its own and so without root: none of its requests gets as far as a
// route command, which the empty list of runs confirms.
TEST_F(ServiceEndToEndTest, AnswersRequestsAndStopsOnSigterm) {
  StartService({TRELVIS_PATH});

  // An unknown action and a configuration without parameters are both answered with status code 1,
  // and the connection stays open between them. The client exits with 0 all the same, as it got
  // its replies.
  const Finished answered = Request({R"({"action":"bogus"})", R"({"action":"configureRouting"})"});
  EXPECT_EQ(answered.exitCode, 0) << answered.errors;
  EXPECT_EQ(
      answered.output,
      "{\"action\":\"bogus\", \"statusCode\": 1, \"errorMessage\": \"\", \"connectionStatus\":0 }\n"
      "{\"action\":\"configureRouting\", \"statusCode\": 1, \"errorMessage\": \"\", "
      "\"connectionStatus\":0 }\n");

  // Here the service closes the connection instead of answering the reset, which the client
  // reports as exit code 3. After a configuration, as in the namespace tests, a reset is answered.
  const Finished closed = Request({R"({"action":"resetRouting"})"});
  EXPECT_EQ(closed.exitCode, 3);
  EXPECT_EQ(closed.output, "the service closed the connection\n");

  EXPECT_EQ(Stop(), 0) << ReadFile(Scratch("service.err"));
  const std::string log = ReadFile(Scratch("service.err"));
  EXPECT_NE(log.find("Monitoring started.\n"), std::string::npos) << log;
  EXPECT_NE(log.find("Monitoring stopped.\n"), std::string::npos) << log;
  // A clean stop removes the socket file, so the next request fails on connecting, with exit code
  // 1 and its text on standard error.
  EXPECT_FALSE(fs::exists(PipeSocketPath(endpoint_.name())));
  EXPECT_EQ(tools_.Runs(), Runs{});

  const Finished unreachable = Request({R"({"action":"bogus"})"});
  EXPECT_EQ(unreachable.exitCode, 1);
  EXPECT_NE(unreachable.errors.find("cannot connect to the service"), std::string::npos);
}

TEST_F(ServiceEndToEndTest, DisconnectAfterAConfigurationResetsIt) {
  if (const std::string why = NamespaceUnavailable(); !why.empty()) GTEST_SKIP() << why;
  StartInNamespace();

  auto client = ConnectWhenReady(endpoint_.name());
  ASSERT_NE(client, nullptr);
  EXPECT_EQ(Exchange(*client, kConfigure).message,
            R"({"action":"configureRouting", "statusCode": 0, "errorMessage": "", )"
            R"("connectionStatus":0 })")
      << ReadFile(Scratch("service.err"));
  // The reply comes after the last command, so the runs can be read without waiting. The 22 are
  // five half-default and IPv6 routes, the proxy's host route at index 5, and 16 reserved
  // networks.
  const Runs configured = tools_.Runs();
  ASSERT_EQ(configured.size(), 22u);
  EXPECT_EQ(configured.front(),
            "netsh|interface|ipv4|add|route|0.0.0.0/1|nexthop=10.0.85.1|interface=zeq-route-tap0|"
            "metric=0|store=active");
  // The 36 characters end at "if". The interface index that follows depends on the namespace and
  // is left out of the comparison.
  EXPECT_EQ(configured[5].substr(0, 36), "route|change|192.0.2.10|192.0.2.1|if");

  // Closing the connection is what triggers the reset, and no reply announces its end, so the test
  // waits for 22 adds and 22 deletes.
  client.reset();
  const Runs all = WaitForRuns(44);
  ASSERT_EQ(all.size(), 44u);
  const Runs reset(all.begin() + 22, all.end());
  EXPECT_EQ(reset[0], "netsh|interface|ipv4|delete|route|0.0.0.0/1|interface=zeq-route-tap0");
  EXPECT_EQ(reset[1], "netsh|interface|ipv4|delete|route|128.0.0.0/1|interface=zeq-route-tap0");
  // The deletes keep the order of the adds: index 5 is again the proxy's route and index 21 the
  // last reserved network.
  EXPECT_EQ(reset[5], "route|delete|192.0.2.10");
  EXPECT_EQ(reset[21], "route|delete|240.0.0.0/4");
  EXPECT_EQ(std::count_if(reset.begin(), reset.end(), IsDelete), 22);

  EXPECT_EQ(Stop(), 0) << ReadFile(Scratch("service.err"));
}

constexpr char kLeftInPlace[] = "routing left in place: another connection configured it\n";

TEST_F(ServiceEndToEndTest, OnlyTheConfiguringConnectionResetsAtItsEnd) {
  if (const std::string why = NamespaceUnavailable(); !why.empty()) GTEST_SKIP() << why;
  StartInNamespace();
  auto owner = ConnectWhenReady(endpoint_.name());
  ASSERT_NE(owner, nullptr);
  ASSERT_EQ(Exchange(*owner, kConfigure).status, PipeReply::Status::kReply);
  ASSERT_EQ(tools_.Runs().size(), 22u);

  auto bystander = ConnectWhenReady(endpoint_.name());
  ASSERT_NE(bystander, nullptr);
  bystander.reset();
  // The log line has to be seen before the runs are counted. Right after the close the count would
  // be 22 even if the service were about to reset.
  ASSERT_TRUE(WaitForText(Scratch("service.err"), kLeftInPlace));
  EXPECT_EQ(tools_.Runs().size(), 22u);

  // An explicit reset comes from any connection.
  const Finished reset = Request({R"({"action":"resetRouting"})"});
  EXPECT_EQ(reset.output,
            "{\"action\":\"resetRouting\", \"statusCode\": 0, \"errorMessage\": \"\", "
            "\"connectionStatus\":0 }\n");
  // The configuring connection is still open here, so these deletes can come only from the
  // explicit request.
  ExpectOneResetAfter(22);
  EXPECT_EQ(Stop(), 0) << ReadFile(Scratch("service.err"));
}

TEST_F(ServiceEndToEndTest, SecondConfigurationTakesTheOwnershipOver) {
  if (const std::string why = NamespaceUnavailable(); !why.empty()) GTEST_SKIP() << why;
  StartInNamespace();
  auto first = ConnectWhenReady(endpoint_.name());
  auto second = ConnectWhenReady(endpoint_.name());
  ASSERT_NE(first, nullptr);
  ASSERT_NE(second, nullptr);
  ASSERT_EQ(Exchange(*first, kConfigure).status, PipeReply::Status::kReply);
  ASSERT_EQ(Exchange(*second, kConfigure).status, PipeReply::Status::kReply);
  // The second configuration runs all its 22 commands again, though the same routes are already
  // configured.
  ASSERT_EQ(tools_.Runs().size(), 44u);

  // The first connection configured as well but has lost the ownership, so its end must leave the
  // routes alone. Only the end of the second one resets, and it does so once: 22 deletes, not 44.
  first.reset();
  ASSERT_TRUE(WaitForText(Scratch("service.err"), kLeftInPlace));
  EXPECT_EQ(tools_.Runs().size(), 44u);

  second.reset();
  ExpectOneResetAfter(44);
  EXPECT_EQ(Stop(), 0) << ReadFile(Scratch("service.err"));
}

// The system's resolver turns "0" and "0x0" into 0.0.0.0, whose host route
// and its deletion would take the default route.
TEST_F(ServiceEndToEndTest, ProxyThatCannotBeRoutedAroundTheTunnelIsRefused) {
  if (const std::string why = NamespaceUnavailable(); !why.empty()) GTEST_SKIP() << why;
  StartInNamespace();
  const std::vector<std::string> proxies = {
      "0", "0x0", "0.0.0.0", "127.0.0.1", "224.0.0.1", "255.255.255.255", "10.0.85.9"};
  std::vector<std::string> requests;
  std::string expected;
  // Requests and expected output grow together, so the seven reply lines have to match in number
  // and order.
  for (const std::string& proxy : proxies) {
    requests.push_back(R"({"action":"configureRouting","parameters":{"proxyIp":")" + proxy +
                       R"(","tapDeviceName":"zeq-route-tap0"}})");
    expected +=
        "{\"action\":\"configureRouting\", \"statusCode\": 1, \"errorMessage\": \"\", "
        "\"connectionStatus\":0 }\n";
  }
  const Finished refused = Request(requests);
  EXPECT_EQ(refused.output, expected) << ReadFile(Scratch("service.out"));
  EXPECT_EQ(Stop(), 0) << ReadFile(Scratch("service.err"));
  // Read after the stop, when no command can still be on its way: a refusal comes before the first
  // route command.
  EXPECT_EQ(tools_.Runs(), Runs{});
  const std::string refusals = ReadFile(Scratch("service.err"));
  EXPECT_NE(refusals.find("refused proxy address 0.0.0.0: the unspecified address\n"),
            std::string::npos)
      << refusals;
  EXPECT_NE(
      refusals.find("refused proxy address 10.0.85.9: inside the network of the TAP adapter\n"),
      std::string::npos)
      << refusals;
}

TEST_F(ServiceEndToEndTest, StopLeavesAnActiveConfigurationInPlace) {
  if (const std::string why = NamespaceUnavailable(); !why.empty()) GTEST_SKIP() << why;
  StartInNamespace();

  auto client = ConnectWhenReady(endpoint_.name());
  ASSERT_NE(client, nullptr);
  EXPECT_EQ(Exchange(*client, kConfigure).status, PipeReply::Status::kReply);
  // The client has to stay connected until the service is gone. If it closed first, its disconnect
  // would reset the routing and the test would see deletes.
  EXPECT_EQ(Stop(), 0) << ReadFile(Scratch("service.err"));
  client.reset();

  const Runs runs = tools_.Runs();
  EXPECT_EQ(runs.size(), 22u) << ReadFile(Scratch("service.err"));
  EXPECT_TRUE(std::none_of(runs.begin(), runs.end(), IsDelete));
}

TEST_F(ServiceEndToEndTest, ClientGoneBeforeItsReplyStillResets) {
  if (const std::string why = NamespaceUnavailable(); !why.empty()) GTEST_SKIP() << why;
  StartInNamespace();

  auto client = ConnectWhenReady(endpoint_.name());
  ASSERT_NE(client, nullptr);
  // The message is sent in full, then the client leaves without reading. The service finishes the
  // configuration, fails to write its reply and only then handles the disconnect, so 22 adds come
  // before the 22 deletes.
  ASSERT_EQ(client->WriteMessage(kConfigure), std::nullopt);
  client.reset();

  const Runs runs = WaitForRuns(44);
  ASSERT_EQ(runs.size(), 44u) << ReadFile(Scratch("service.err"));
  EXPECT_EQ(std::count_if(runs.begin() + 22, runs.end(), IsDelete), 22);
  EXPECT_NE(ReadFile(Scratch("service.err")).find("WriteFile failed for"), std::string::npos);
  EXPECT_EQ(Stop(), 0);
}

TEST_F(ServiceEndToEndTest, SecondInstanceExitsWithItsCauseAndLeavesTheFirstAlone) {
  if (const std::string why = NamespaceUnavailable(); !why.empty()) GTEST_SKIP() << why;
  StartInNamespace();
  auto client = ConnectWhenReady(endpoint_.name());
  ASSERT_NE(client, nullptr);
  ASSERT_EQ(Exchange(*client, kConfigure).status, PipeReply::Status::kReply);

  // This one starts outside the namespace but inherits the same runtime directory, so it meets the
  // first one's socket path. Its pid is not in service_, so the test has to reap it itself.
  const pid_t second = Spawn({TRELVIS_PATH}, Scratch("second.out"), Scratch("second.err"));
  ASSERT_GT(second, 0);
  // It stops by itself: nobody could reach a service without its pipe.
  EXPECT_EQ(WaitForExit(second), 1);
  const std::string log = ReadFile(Scratch("second.err"));
  // On Linux, 98 is EADDRINUSE.
  EXPECT_NE(log.find("CreateNamedPipe failed with error 98\n\n"
                     "zeqTrelvis cannot serve its pipe zeqTrelvisPipe (error 98); stopping.\n"),
            std::string::npos)
      << log;

  // The first still serves its client and new ones on its socket.
  EXPECT_EQ(Exchange(*client, R"({"action":"bogus"})").status, PipeReply::Status::kReply);
  auto next = ConnectWhenReady(endpoint_.name());
  ASSERT_NE(next, nullptr);
  EXPECT_EQ(Exchange(*next, R"({"action":"bogus"})").status, PipeReply::Status::kReply);
  // The count also shows that the second start did not undo the routes of the running service,
  // whose journal lies in the same state directory.
  EXPECT_EQ(tools_.Runs().size(), 22u);
  EXPECT_EQ(Stop(), 0) << ReadFile(Scratch("service.err"));
}

TEST_F(ServiceEndToEndTest, StopDuringAConfigurationLetsItFinish) {
  if (const std::string why = NamespaceUnavailable(); !why.empty()) GTEST_SKIP() << why;
  // The half-default and IPv6 routes are in, the proxy's route is under way.
  const auto client = ConfigureUnderWay(6);
  ASSERT_NE(client, nullptr);

  // With 6 of 22 runs recorded, 16 slowed ones remain, at least 1.6 s of work. That is enough for
  // the signal to arrive in the middle and still fits into the 5 s of WaitForExit.
  EXPECT_EQ(Stop(), 0) << ReadFile(Scratch("service.err"));
  const Runs runs = tools_.Runs();
  EXPECT_EQ(runs.size(), 22u);
  ASSERT_FALSE(runs.empty());
  EXPECT_TRUE(runs.back().starts_with("route|change|240.0.0.0/4|192.0.2.1|if|")) << runs.back();
  EXPECT_TRUE(std::none_of(runs.begin(), runs.end(), IsDelete));
}

TEST_F(ServiceEndToEndTest, StopEndsAConnectionWaitingForItsTurnWithoutRunningIt) {
  if (const std::string why = NamespaceUnavailable(); !why.empty()) GTEST_SKIP() << why;
  // Only two runs are awaited, which leaves most of the slow configuration for the second
  // connection to arrive and queue behind it.
  const auto running = ConfigureUnderWay(2);
  auto waiting = ConnectWhenReady(endpoint_.name());
  ASSERT_TRUE(running && waiting);
  ASSERT_EQ(waiting->WriteMessage(kConfigure), std::nullopt);

  EXPECT_EQ(Stop(), 0);
  // This text in the log would mean that the stop gave up on a connection, such as the one still
  // waiting.
  EXPECT_EQ(ReadFile(Scratch("service.err")).find("did not end"), std::string::npos);
  EXPECT_EQ(waiting->ReadMessage().status, PipeReply::Status::kClosedByServer);
  // The running configuration finished; the waiting one never started.
  EXPECT_EQ(tools_.Runs().size(), 22u);
}

// Raises this process's soft descriptor limit to hold that many; false
// when the hard limit is below it.
bool HoldDescriptors(rlim_t count) {
  rlimit limit{};
  if (::getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_max < count) return false;
  // Only the soft limit changes, and it is never lowered: a limit already above count stays as it
  // is.
  limit.rlim_cur = std::max(limit.rlim_cur, count);
  return ::setrlimit(RLIMIT_NOFILE, &limit) == 0;
}

constexpr std::size_t kIdleConnections = 2000;
// The usual soft limit of a login session, which 2000 connections exceed.
constexpr char kUsualDescriptorLimit[] = "ulimit -Sn 1024\n";
constexpr char kConfigured[] =
    "{\"action\":\"configureRouting\", \"statusCode\": 0, \"errorMessage\": \"\", "
    "\"connectionStatus\":0 }\n";

TEST_F(ServiceEndToEndTest, IdleConnectionsDoNotLockTheClientOut) {
  if (const std::string why = NamespaceUnavailable(); !why.empty()) GTEST_SKIP() << why;
  // The test holds its own end of each connection, so it needs as many descriptors as the service.
  // The extra 100 leave room for its other files.
  if (!HoldDescriptors(kIdleConnections + 100)) {
    GTEST_SKIP() << "the hard descriptor limit cannot hold the idle connections";
  }
  // The child would inherit the limit raised just above, so the shell first sets it back to 1024.
  // That line has to precede the setup, whose last command replaces the shell with the service.
  StartService({"unshare", "--net", "sh", "-c",
                std::string(kUsualDescriptorLimit) + kNamespaceSetup, TRELVIS_PATH});
  std::vector<std::unique_ptr<PipeClientConnection>> idle;
  for (std::size_t i = 0; i < kIdleConnections; ++i) {
    // Connects without retries, so a single refused connection fails the test at its index.
    PipeOpenResult open = ConnectToPipe(endpoint_.name(), 1000, ExpectedServer::kThisProcess);
    ASSERT_NE(open.connection, nullptr) << i << ": " << open.error;
    idle.push_back(std::move(open.connection));
  }
  // Every one accepted and served by the service, not only queued.
  const auto deadline = std::chrono::steady_clock::now() + 6 * kPatience;
  // A client's connect can succeed while the connection is only queued in the kernel, but the
  // service's descriptor count grows only when it accepts.
  while (ServiceDescriptors() < kIdleConnections && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  ASSERT_GE(ServiceDescriptors(), kIdleConnections) << ReadFile(Scratch("service.err"));
  std::cout << "beside " << kIdleConnections << " idle connections: " << ServiceStatus("Threads")
            << ", " << ServiceStatus("VmRSS") << "\n";

  const auto started = std::chrono::steady_clock::now();
  const Finished configured = Request({kConfigure});
  const auto took = std::chrono::duration_cast<std::chrono::milliseconds>(
      std::chrono::steady_clock::now() - started);
  EXPECT_EQ(configured.exitCode, 0) << configured.errors << ReadFile(Scratch("service.err"));
  EXPECT_EQ(configured.output, kConfigured);
  std::cout << "trelvis-request configured in " << took.count() << " ms\n";
  // Goes into the test report as a figure and is not compared with a bound.
  RecordProperty("configure_ms", static_cast<int>(took.count()));
  // Its connection owned the configuration and has gone.
  ExpectOneResetAfter(22);

  EXPECT_EQ(Stop(), 0);
  // Reading still works after the service has exited, as the client's end of the socket then
  // reports the close.
  const auto ended = std::count_if(idle.begin(), idle.end(), [](const auto& connection) {
    return connection->ReadMessage().status == PipeReply::Status::kClosedByServer;
  });
  EXPECT_EQ(static_cast<std::size_t>(ended), kIdleConnections);
}

TEST_F(ServiceEndToEndTest, ConnectionWithoutARequestIsClosedAfterTheBoundAndTheOwnerStays) {
  if (const std::string why = NamespaceUnavailable(); !why.empty()) GTEST_SKIP() << why;
  StartInNamespace();
  auto owner = ConnectWhenReady(endpoint_.name());
  ASSERT_NE(owner, nullptr);
  ASSERT_EQ(Exchange(*owner, kConfigure).status, PipeReply::Status::kReply);
  // Taken before connecting, so the measured time cannot come out shorter than the time the
  // service itself waited.
  const auto connected = std::chrono::steady_clock::now();
  auto silent = ConnectWhenReady(endpoint_.name());
  ASSERT_NE(silent, nullptr);

  // The first connection was the start's readiness probe, the second the owner.
  ASSERT_TRUE(WaitForText(Scratch("service.err"),
                          "closing connection 3: no request within 10000 ms\n",
                          kIdleConnectionBound + kPatience))
      << ReadFile(Scratch("service.err"));
  EXPECT_GE(std::chrono::steady_clock::now() - connected, kIdleConnectionBound);
  EXPECT_EQ(silent->ReadMessage().status, PipeReply::Status::kClosedByServer);

  // Idle for as long, the owner is still served, and nothing was reset.
  EXPECT_EQ(Exchange(*owner, R"({"action":"bogus"})").status, PipeReply::Status::kReply);
  // Connection 2 is the owner, which has been silent for at least as long but holds the
  // configuration.
  EXPECT_EQ(ReadFile(Scratch("service.err")).find("closing connection 2"), std::string::npos);
  EXPECT_EQ(tools_.Runs().size(), 22u);
  EXPECT_EQ(Stop(), 0);
  EXPECT_EQ(owner->ReadMessage().status, PipeReply::Status::kClosedByServer);
}

// A network namespace of the test's own, named, so that the test can change
// its routes while trelvis runs in it: the network of kNamespaceSetup, and a
// second uplink whose made-up next hop 198.51.100.1 becomes the default.
class NetworkChangeTest : public ServiceEndToEndTest {
 protected:
  using Clock = std::chrono::steady_clock;

  // The service is stopped first, as it runs inside the namespace. created_ limits the deletion to
  // a namespace that this test has made.
  ~NetworkChangeTest() override {
    if (service_ > 0) Stop();
    if (created_) Shell("ip netns delete " + namespace_);
  }

  static int Shell(const std::string& command) {
    return quorvan::test::RunCommand(command + " 2>&1").exit_code;
  }

  // Empty when the namespace is up with trelvis in it and configured.
  std::string StartConfigured() {
    // A text returned here becomes the reason for skipping. Later failures are recorded by EXPECT
    // and return an empty text, so the tests check owner_ before they use it.
    if (::geteuid() != 0) return "needs root to create a network namespace";
    if (Shell("ip netns add " + namespace_) != 0) return "cannot create a network namespace";
    created_ = true;
    StartService({"ip", "netns", "exec", namespace_, "sh", "-c", kNamespaceSetup, TRELVIS_PATH});
    // The second uplink is added once the service runs and gets no default route yet, so the
    // configuration still goes through 192.0.2.1.
    const std::string in = "ip -n " + namespace_ + " ";
    EXPECT_EQ(Shell(in + "link add zeq-up2 type veth peer name zeq-up3 && " + in +
                    "link set zeq-up3 up && " + in + "addr add 198.51.100.2/24 dev zeq-up2 && " +
                    in + "link set zeq-up2 up"),
              0);
    // The one-line output begins with the interface index and a colon, so cutting at the first
    // colon leaves the index, which the route commands use in place of a name.
    newUplink_ = quorvan::test::RunCommand(in + "-o link show zeq-up2 | cut -d: -f1").output;
    // For an empty output find_last_not_of returns npos, and npos + 1 is 0, so the call also holds
    // then.
    newUplink_.erase(newUplink_.find_last_not_of('\n') + 1);
    owner_ = ConnectWhenReady(endpoint_.name());
    EXPECT_NE(owner_, nullptr);
    if (owner_ == nullptr) return "";
    EXPECT_EQ(Exchange(*owner_, kConfigure).status, PipeReply::Status::kReply);
    EXPECT_EQ(tools_.Runs().size(), 22u);
    return "";
  }

  std::string DefaultVia(const std::string& gateway, const std::string& link) const {
    // replace puts the new default in the old one's place with a single command, so a test needs
    // no separate delete.
    return "ip -n " + namespace_ + " route replace default via " + gateway + " dev " + link;
  }
  std::string ToNewUplink() const { return DefaultVia("198.51.100.1", "zeq-up2"); }
  std::string ToOldUplink() const { return DefaultVia("192.0.2.1", "zeq-up0"); }

  // The deletes of the proxy host route and the special networks, then
  // their change forms on the new uplink.
  Runs MoveToNewUplink() const {
    // A move is 34 runs: 17 deletes, one for the proxy and 16 for the reserved networks, then 17
    // changes in the same order. The half-default and IPv6 routes are not among them, as they do
    // not use the uplink.
    Runs runs{"route|delete|192.0.2.10"};
    for (const auto network : reservedNetworks)
      runs.push_back("route|delete|" + Utf16ToUtf8(network));
    const std::string via = "|198.51.100.1|if|" + newUplink_;
    runs.push_back("route|change|192.0.2.10" + via);
    for (const auto network : reservedNetworks) {
      runs.push_back("route|change|" + Utf16ToUtf8(network) + via);
    }
    return runs;
  }

  // The first count runs, once there are that many, or the time when.
  std::optional<Clock::time_point> WhenRunsReach(std::size_t count,
                                                 Clock::time_point deadline) const {
    // The count is looked at before the clock, so runs that arrive during the last sleep still
    // count. The returned time is when they were seen, some milliseconds after they happened.
    while (tools_.Runs().size() < count) {
      if (Clock::now() > deadline) return std::nullopt;
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return Clock::now();
  }

  // The process id keeps test processes that run at the same time from using one name.
  const std::string namespace_ = "trelvis-netchange-" + std::to_string(::getpid());
  bool created_ = false;
  std::string newUplink_;
  std::unique_ptr<PipeClientConnection> owner_;
};

double MillisecondsBetween(std::chrono::steady_clock::time_point from,
                           std::chrono::steady_clock::time_point to) {
  return std::chrono::duration<double, std::milli>(to - from).count();
}

TEST_F(NetworkChangeTest, NewDefaultGatewayTakesTheProxyAndTheReservedNetworks) {
  if (const std::string why = StartConfigured(); !why.empty()) GTEST_SKIP() << why;
  ASSERT_NE(owner_, nullptr);

  const auto changed = Clock::now();
  ASSERT_EQ(Shell(ToNewUplink()), 0);
  // The move starts within the periodic read's 2 s at the latest.
  const auto started = WhenRunsReach(23, changed + std::chrono::seconds(2));
  ASSERT_TRUE(started) << "no move within 2 s\n" << ReadFile(Scratch("service.err"));
  // A full move takes the total from 22 to 56; run 23, awaited just before, was its first command.
  const auto moved = WhenRunsReach(22 + 34, changed + kPatience);
  ASSERT_TRUE(moved) << ReadFile(Scratch("service.err"));
  std::cout << "[ figure ] move started after " << MillisecondsBetween(changed, *started)
            << " ms, 17 routes moved after " << MillisecondsBetween(changed, *moved) << " ms\n";

  const Runs runs = tools_.Runs();
  EXPECT_EQ(Runs(runs.begin() + 22, runs.end()), MoveToNewUplink());
  // The old interface index is not known to the test, so the text stops just before it.
  EXPECT_NE(ReadFile(Scratch("service.err"))
                .find("default route now via 198.51.100.1 on interface " + newUplink_ +
                      " (was 192.0.2.1 on interface "),
            std::string::npos)
      << ReadFile(Scratch("service.err"));

  // The owner's requests go on, and its reset ends the watching.
  EXPECT_EQ(Exchange(*owner_, R"({"action":"bogus"})").status, PipeReply::Status::kReply);
  EXPECT_EQ(Exchange(*owner_, R"({"action":"resetRouting"})").status, PipeReply::Status::kReply);
  ExpectOneResetAfter(22 + 34);
  // With the reset the service has nothing left to move, so this change must add no run: the total
  // stays at 22 + 34 + 22 = 78.
  ASSERT_EQ(Shell(ToOldUplink()), 0);
  EXPECT_EQ(Stop(), 0);
  EXPECT_EQ(tools_.Runs().size(), 22u + 34u + 22u);
}

// 200 changes of the default route, 100 ms apart, after a first one, while
// the owner goes on sending requests; the last change puts it on the new
// uplink.
TEST_F(NetworkChangeTest, FlappingEndsWithTheRoutesOnTheFinalGateway) {
  if (const std::string why = StartConfigured(); !why.empty()) GTEST_SKIP() << why;
  ASSERT_NE(owner_, nullptr);

  // The first change has already gone to the new uplink, so each round starts with the old one and
  // all 200 are real changes. The sleeps add up to about 20 s, well below the 60 s deadline.
  const std::string flaps = "for i in $(seq 1 100); do " + ToOldUplink() + "; sleep 0.1; " +
                            ToNewUplink() + "; sleep 0.1; done";
  const std::string first = ToNewUplink() + " && sleep 0.1 && ";
  const pid_t flapper =
      Spawn({"sh", "-c", first + flaps}, Scratch("flaps.out"), Scratch("flaps.err"));
  ASSERT_GT(flapper, 0);
  const auto flapsStarted = Clock::now();
  int requests = 0;
  int status = 0;
  const auto deadline = Clock::now() + std::chrono::seconds(60);
  while (::waitpid(flapper, &status, WNOHANG) == 0 && Clock::now() < deadline) {
    // The action is unknown, yet any reply at all shows that the connection is served while routes
    // are being moved.
    EXPECT_EQ(Exchange(*owner_, R"({"action":"bogus"})").status, PipeReply::Status::kReply);
    ++requests;
    std::this_thread::sleep_for(std::chrono::milliseconds(250));
  }
  const auto flapsEnded = Clock::now();
  const auto flapping = MillisecondsBetween(flapsStarted, flapsEnded);
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << ReadFile(Scratch("flaps.err"));

  const Runs expectedLastMove = MoveToNewUplink();
  const auto onFinalGateway = [&] {
    const Runs runs = tools_.Runs();
    // The size check comes first, as stepping back 34 runs needs that many after the
    // configuration. A move still under way does not match, because its last 34 runs are shifted
    // against the expected ones.
    return runs.size() >= 22 + 34 && Runs(runs.end() - 34, runs.end()) == expectedLastMove;
  };
  while (!onFinalGateway() && Clock::now() < flapsEnded + kPatience) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  const Runs runs = tools_.Runs();
  ASSERT_TRUE(onFinalGateway()) << ReadFile(Scratch("service.err"));
  // Each move deletes the proxy's route once, so these deletes count the moves. There may be far
  // fewer than 201, since several changes can end in one move.
  const auto moves = std::count(runs.begin() + 22, runs.end(), "route|delete|192.0.2.10");
  // Holds only when each move ran in full: 3 moves, for instance, give 22 + 102 = 124 runs.
  EXPECT_EQ(runs.size(), 22u + 34u * static_cast<std::size_t>(moves));
  std::cout << "[ figure ] 201 route changes in " << flapping << " ms: " << moves << " moves, "
            << requests << " requests answered meanwhile, routes on the final gateway "
            << MillisecondsBetween(flapsEnded, Clock::now()) << " ms after the last change\n";

  // Still serving: the reset comes right after the last move.
  EXPECT_EQ(Exchange(*owner_, R"({"action":"resetRouting"})").status, PipeReply::Status::kReply);
  ExpectOneResetAfter(runs.size());
  EXPECT_EQ(Stop(), 0);
}

// Keeps the order of the adds, so comparing with it also checks the order in which the undo works.
Runs DeletesOf(const Runs& adds) {
  Runs deletes;
  std::transform(adds.begin(), adds.end(), std::back_inserter(deletes), DeleteOf);
  return deletes;
}

TEST_F(ServiceEndToEndTest, RoutesOfAKilledServiceAreDeletedAtItsNextStart) {
  if (const std::string why = NamespaceUnavailable(); !why.empty()) GTEST_SKIP() << why;
  StartInNamespace();
  auto client = ConnectWhenReady(endpoint_.name());
  ASSERT_NE(client, nullptr);
  ASSERT_EQ(Exchange(*client, kConfigure).status, PipeReply::Status::kReply);
  const Runs adds = tools_.Runs();
  ASSERT_EQ(adds.size(), 22u);
  // The mask drops bits beyond the permissions, so this compares with exactly 0700.
  EXPECT_EQ(fs::status(StateDirectory()).permissions() & fs::perms::all, fs::perms::owner_all);
  // The journal holds the undo command while the route is in place. The line breaks around the
  // text make sure that a whole line matches, not the start of a longer address.
  EXPECT_NE(ReadFile(JournalPath()).find("\nroute delete 192.0.2.10\n"), std::string::npos);

  // Killed before the client closes, as the disconnect would otherwise let the service reset and
  // clear its journal.
  Kill();
  client.reset();
  StartInNamespace();
  // The pipe is served once the undo is done.
  EXPECT_EQ(RunsAfter(22), DeletesOf(adds));
  const std::string log = ReadFile(Scratch("service.err"));
  EXPECT_NE(log.find("left by a run that ended without a reset: undoing its routes\n"),
            std::string::npos)
      << log;
  EXPECT_NE(log.find("undo: route delete 192.0.2.10: result 0\n"), std::string::npos) << log;
  // The journal goes away once its deletes have run, so a later start does not repeat them.
  EXPECT_FALSE(fs::exists(JournalPath()));

  // Nothing is left for a start after a clean stop.
  EXPECT_EQ(Stop(), 0);
  StartInNamespace();
  // Unchanged from before: 22 adds of the first service and 22 deletes of the second.
  EXPECT_EQ(tools_.Runs().size(), 44u);
  EXPECT_EQ(Stop(), 0);
}

TEST_F(ServiceEndToEndTest, RoutesOfAServiceKilledWhileConfiguringAreDeletedAtItsNextStart) {
  if (const std::string why = NamespaceUnavailable(); !why.empty()) GTEST_SKIP() << why;
  // The half-default and IPv6 routes are in, the proxy's route is under way.
  auto client = ConfigureUnderWay(8);
  ASSERT_NE(client, nullptr);
  // Only the service is killed. The route script it had started is a process of its own and goes
  // on.
  Kill();
  client.reset();
  // A slowed route run that was under way still records itself.
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  const Runs adds = tools_.Runs();
  // Makes sure that the kill came in the middle. With 8 runs seen, 14 slowed ones were still to
  // come, at least 1.4 s of work.
  ASSERT_LT(adds.size(), 22u);

  StartInNamespace();
  const Runs deletes = RunsAfter(adds.size());
  // The journal is written before each command: the one the kill stopped
  // before it ran may have its delete too.
  ASSERT_GE(deletes.size(), adds.size());
  // With 9 recorded adds, for instance, 9 or 10 deletes are right; the first 9 must match the adds
  // in order.
  ASSERT_LE(deletes.size(), adds.size() + 1);
  EXPECT_EQ(Runs(deletes.begin(), deletes.begin() + static_cast<std::ptrdiff_t>(adds.size())),
            DeletesOf(adds));
  EXPECT_TRUE(std::all_of(deletes.begin(), deletes.end(), IsDelete));
  EXPECT_FALSE(fs::exists(JournalPath()));
  EXPECT_EQ(Stop(), 0);
}

TEST_F(ServiceEndToEndTest, DamagedJournalIsSetAsideAndOnlyItsValidDeletesRun) {
  struct Case {
    const char* why;
    std::string journal;
    Runs runs;
  };
  // The first line of a journal the service accepts. The last case does without it, and nothing of
  // that file runs.
  const std::string header = "zeqTrelvis route journal 1\n";
  const std::vector<Case> cases = {
      {"cut off",
       header + "route delete 240.0.0.0/4\nroute delete 192.0.2.1",
       {"route|delete|240.0.0.0/4"}},
      {"hostile",
       header + "route delete 192.0.2.10\n"
                "route delete 0.0.0.0\n"
                "route delete 10.0.0.0/8 & shutdown /s\n"
                "route delete 10.0.0.0/8;reboot\n"
                "netsh interface ipv4 delete route 0.0.0.0/0 interface=eth0\n"
                "netsh advfirewall reset\n",
       {"route|delete|192.0.2.10"}},
      {"not a journal",
       "\x7f"
       "ELF\x02\x01\x01",
       {}},
  };
  for (const Case& test : cases) {
    SCOPED_TRACE(test.why);
    fs::create_directories(StateDirectory());
    fs::permissions(StateDirectory(), fs::perms::owner_all);
    std::ofstream(JournalPath(), std::ios::binary) << test.journal;
    // The cases share one fixture and its recorded runs, so each one counts from where the
    // previous one ended.
    const std::size_t earlier = tools_.Runs().size();
    StartService({TRELVIS_PATH});
    // No waiting is needed, as StartService returns only when the pipe answers and the undo comes
    // before that.
    EXPECT_EQ(RunsAfter(earlier), test.runs);
    const std::string log = ReadFile(Scratch("service.err"));
    EXPECT_NE(log.find("routes.journal is damaged: "), std::string::npos) << log;
    const auto aside = log.find("routes.journal set aside as ");
    ASSERT_NE(aside, std::string::npos) << log;
    // 28 is the length of "routes.journal set aside as ", so the path runs from there to the end
    // of the line.
    const std::string asidePath = log.substr(aside + 28, log.find('\n', aside) - aside - 28);
    // The damaged journal is kept as it was, including the lines that were not run.
    EXPECT_EQ(ReadFile(asidePath), test.journal);
    EXPECT_FALSE(fs::exists(JournalPath()));
    // The service serves all the same.
    EXPECT_EQ(Request({R"({"action":"bogus"})"}).exitCode, 0);
    EXPECT_EQ(Stop(), 0);
  }
}

TEST_F(ServiceEndToEndTest, StateDirectoryOfAnotherOwnerOrWiderModeIsNotTrusted) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to give a directory to another user";
  const fs::path configured = tools_.path() / "state";
  ::setenv("TRELVIS_STATE_DIR", configured.c_str(), 1);
  // The same journal is used in both halves, so whether its delete runs depends on the directory
  // alone.
  const std::string valid = "zeqTrelvis route journal 1\nroute delete 192.0.2.10\n";

  // Another user's directory, with a journal of that user's making: set
  // aside unread.
  fs::create_directory(configured);
  std::ofstream(configured / "routes.journal") << valid;
  // Only the directory changes hands, which takes root. 65534 is the uid expected in the log line
  // below.
  ASSERT_EQ(::chown(configured.c_str(), 65534, 65534), 0);
  StartService({TRELVIS_PATH});
  EXPECT_EQ(tools_.Runs(), Runs{});
  EXPECT_EQ(Stop(), 0);
  std::string log = ReadFile(Scratch("service.err"));
  EXPECT_NE(log.find("state directory " + configured.string() +
                     " belongs to uid 65534; set aside as " + configured.string() + ".untrusted-"),
            std::string::npos)
      << log;
  struct stat status {};
  // The path now names a new directory that the service made in place of the one set aside: owned
  // by root, as the service runs as root here, with mode 0700.
  ASSERT_EQ(::stat(configured.c_str(), &status), 0);
  EXPECT_EQ(status.st_uid, 0u);
  EXPECT_EQ(status.st_mode & 07777, 0700u);

  // The service's own with a wider mode: repaired, and its journal is trusted.
  fs::permissions(configured, fs::perms::owner_all | fs::perms::group_read |
                                  fs::perms::others_read | fs::perms::group_exec |
                                  fs::perms::others_exec);
  std::ofstream(configured / "routes.journal") << valid;
  StartService({TRELVIS_PATH});
  // The first half ran nothing, so this one delete is the only run of the whole test.
  EXPECT_EQ(tools_.Runs(), Runs{"route|delete|192.0.2.10"});
  EXPECT_EQ(Stop(), 0);
  log = ReadFile(Scratch("service.err"));
  // 0755 is the mode set above: everything for the owner, read and execute for group and others.
  EXPECT_NE(log.find("state directory " + configured.string() + " had mode 0755; set to 0700\n"),
            std::string::npos)
      << log;
  ::unsetenv("TRELVIS_STATE_DIR");
}

}  // namespace
}  // namespace trelvis::testing
