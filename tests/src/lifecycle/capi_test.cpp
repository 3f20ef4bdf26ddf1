// The library through its C interface, as the desktop client uses it. Each
// test leaves the hub idle (every run stopped), since the state is
// process-wide.
#include <array>
#include <memory>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>

#include "direct_socks5_server.h"
#include "echo_servers.h"
#include "hub_run.h"
#include "linked_exports.h"
#include "log_line_recorder.h"
#include "process_resources.h"
#include "proxy_probe.h"
#include "quorvan.h"

namespace quorvan {
namespace {

namespace asio = boost::asio;
using tcp = asio::ip::tcp;
using ::testing::AllOf;
using ::testing::Contains;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::Not;
using ::testing::StartsWith;

constexpr std::string_view kPayload = "ping through quorvan";

// Index of the first line that starts with `prefix`, or -1.
int IndexOf(const std::vector<std::string>& lines, std::string_view prefix) {
  for (std::size_t i = 0; i < lines.size(); ++i) {
    if (lines[i].starts_with(prefix)) return static_cast<int>(i);
  }
  return -1;
}

class CApiTest : public ::testing::Test {
 protected:
  CApiTest() {
    auto started = zeq::DirectSocks5Server::Start({asio::ip::address_v4::loopback(), 0});
    // The constructor throws because a gtest ASSERT cannot leave a constructor, and the tests
    // would otherwise go on with a null upstream_.
    if (!started) throw boost::system::system_error(started.error(), "direct SOCKS5 server");
    upstream_ = std::move(*started);
    quorvan_set_log_callback(&test::LogLineRecorder::Callback, &recorder_);
  }
  // The library holds the address of recorder_. The destructor body runs before the members are
  // destroyed, so the callback is removed while the recorder still exists.
  ~CApiTest() override { quorvan_set_log_callback(nullptr, nullptr); }

  test::RunArguments Arguments(std::uint32_t source_type = 0, std::uint32_t verbosity = 3) const {
    test::RunArguments arguments;
    arguments.source_type = source_type;
    arguments.server = "127.0.0.1:" + std::to_string(upstream_->Endpoint().port());
    arguments.verbosity = verbosity;
    return arguments;
  }

  tcp::endpoint Proxy(std::uint16_t port) const { return {asio::ip::address_v4::loopback(), port}; }

  // Runs, relays one exchange, stops and joins; returns the bound port.
  std::uint16_t Cycle(const test::RunArguments& arguments) {
    test::HubRun run(quorvan_, arguments);
    const auto port = run.WaitForPort();
    // ASSERT macros need a function that returns void, so the failure is recorded with EXPECT and
    // the function leaves with 0, which is no bound port.
    EXPECT_TRUE(port.has_value()) << "no ListenCallback";
    if (!port) return 0;
    const auto probe = test::EchoThroughFront(arguments.source_type, Proxy(*port), echo_.endpoint(), kPayload);
    EXPECT_EQ(probe.error, "");
    EXPECT_EQ(probe.echoed, kPayload);
    // The stop call and the run report separately: this is the result of the request to stop,
    // while the next line waits for quorvan_run itself to return. Only after both is the hub idle
    // for another cycle.
    EXPECT_EQ(quorvan_stop(), 0);
    EXPECT_EQ(run.WaitForResult(), 0);
    return *port;
  }

  const cli::QuorvanExports quorvan_{test::LinkedExports()};
  test::LogLineRecorder recorder_;
  test::TcpEchoServer echo_;
  std::unique_ptr<zeq::DirectSocks5Server> upstream_;
};

TEST_F(CApiTest, NormalCycleRelaysAndReportsEveryStep) {
  test::HubRun run(quorvan_, Arguments());
  const auto port = run.WaitForPort();
  ASSERT_TRUE(port.has_value());
  // The run was asked to listen on port 0, so a non-zero value shows that the callback gets the
  // port actually bound and not the configured one.
  EXPECT_NE(*port, 0);
  const auto probe = test::EchoThroughHttpConnect(Proxy(*port), echo_.endpoint(), kPayload);
  EXPECT_EQ(probe.error, "");
  EXPECT_EQ(probe.echoed, kPayload);
  EXPECT_EQ(quorvan_stop(), 0);
  EXPECT_EQ(run.WaitForResult(), 0);
  EXPECT_EQ(run.ListenCalls(), 1);
  EXPECT_TRUE(run.ListenCalledOnRunThread());

  const auto lines = recorder_.Untimed();
  const std::string listening = "[INFO  quorvan::ffi] - Listening on 127.0.0.1:" + std::to_string(*port);
  const int config = IndexOf(lines,
                             "[INFO  quorvan::api] - config: {\n  \"source_type\": \"Http\",\n"
                             "  \"listen_addr\": \"127.0.0.1:0\",");
  const int listen = IndexOf(lines, listening);
  const int quit = IndexOf(lines, "[INFO  quorvan::http2socks] - quit signal received");
  // IndexOf gives -1 for a missing line. Once config is at least 0, the two comparisons below
  // prove that the other lines exist as well as their order: a missing listen line would be -1 and
  // fail.
  EXPECT_GE(config, 0);
  EXPECT_GT(listen, config);
  EXPECT_GT(quit, listen);
  // The index above was found by prefix, so port 1234 would also match a line that ends in 12345.
  // This check requires the whole line to be equal.
  EXPECT_THAT(lines, Contains(listening));
  EXPECT_THAT(recorder_.Lines(), Contains(::testing::Field(&test::LoggedLine::level, 3u)));

  recorder_.Clear();
  // The run has ended and its registration is gone, so another stop is refused with -1 and logs
  // exactly one record.
  EXPECT_EQ(quorvan_stop(), -1);
  EXPECT_THAT(recorder_.Untimed(), ElementsAre("[ERROR quorvan::api] - quorvan not started"));
}

TEST_F(CApiTest, EverySourceTypeRelaysThroughItsFront) {
  struct Case {
    std::uint32_t source_type;
    std::string_view json_type;
    std::string_view quit_line;
  };
  // Source types 1 and 2 both lead to the SOCKS5 front and are both printed as Socks5, so the
  // number passed in cannot be read back from the record.
  const auto cases = std::to_array<Case>({
      {0, "\"source_type\": \"Http\"", "[INFO  quorvan::http2socks] - quit signal received"},
      {1, "\"source_type\": \"Socks5\"", "[INFO  quorvan::socks2socks] - quit signal received"},
      {2, "\"source_type\": \"Socks5\"", "[INFO  quorvan::socks2socks] - quit signal received"},
  });
  for (std::size_t i = 0; i < cases.size(); ++i) {
    SCOPED_TRACE(i);
    // Without clearing, the last case could pass on the records of the one before it, since both
    // expect the same lines.
    recorder_.Clear();
    Cycle(Arguments(cases[i].source_type));
    const auto lines = recorder_.Untimed();
    EXPECT_THAT(lines, Contains(AllOf(StartsWith("[INFO  quorvan::api] - config: "), HasSubstr(cases[i].json_type))));
    EXPECT_THAT(lines, Contains(std::string(cases[i].quit_line)));
  }
}

TEST_F(CApiTest, LaterRunsReportTheInstalledLoggerAndRunNormally) {
  // The first cycle makes sure that the logger is installed, even when this test runs alone. The
  // second then has to report the failed installation as its first record and still relay
  // normally, so this error does not end a run.
  Cycle(Arguments());
  recorder_.Clear();
  Cycle(Arguments());
  const auto lines = recorder_.Untimed();
  ASSERT_FALSE(lines.empty());
  EXPECT_EQ(lines.front(),
            "[ERROR quorvan::ffi] - Failed to set logger: "
            "attempted to set a logger after the logging system was already initialized");
}

// A run that fails to bind returns -2 but stays registered. The next run is therefore refused with
// -1 until a stop clears the registration, and the closing cycle shows that the hub is usable
// again.
TEST_F(CApiTest, BindFailureEndsTheRunAndNeedsAStopBeforeTheNextRun) {
  asio::io_context io;
  // The acceptor keeps its port occupied for the whole test, so binding the same address has to
  // fail.
  tcp::acceptor occupant(io, {asio::ip::address_v4::loopback(), 0});
  auto arguments = Arguments();
  arguments.listen = "127.0.0.1:" + std::to_string(occupant.local_endpoint().port());
  {
    test::HubRun failing(quorvan_, arguments);
    EXPECT_EQ(failing.WaitForResult(), -2);
    EXPECT_EQ(failing.ListenCalls(), 0);
  }
  auto lines = recorder_.Untimed();
  EXPECT_THAT(lines, Contains(StartsWith("[ERROR quorvan::api] - failed to run quorvan with error: ")));
  EXPECT_THAT(lines, Not(Contains(StartsWith("[INFO  quorvan::ffi] - Listening on"))));

  recorder_.Clear();
  {
    test::HubRun refused(quorvan_, Arguments());
    EXPECT_EQ(refused.WaitForResult(), -1);
  }
  EXPECT_THAT(recorder_.Untimed(), Contains("[ERROR quorvan::api] - quorvan already started"));

  recorder_.Clear();
  // An idle hub would answer -1. Here a registration is still found but its run is already over,
  // so the stop reports -3 and yet clears the state.
  EXPECT_EQ(quorvan_stop(), -3);
  EXPECT_THAT(recorder_.Untimed(), Contains(StartsWith("[ERROR quorvan::api] - failed to stop quorvan with error: ")));

  Cycle(Arguments());
}

TEST_F(CApiTest, SecondRunWhileRunningIsRefusedButSetsTheLevel) {
  test::HubRun running(quorvan_, Arguments());
  ASSERT_TRUE(running.WaitForPort().has_value());
  {
    // Although this call is refused, its verbosity takes effect for the run that is already
    // active. Level 1 still lets the "already started" error through, as the check after the block
    // needs.
    test::HubRun second(quorvan_, Arguments(0, /*verbosity=*/1));
    EXPECT_EQ(second.WaitForResult(), -1);
  }
  EXPECT_THAT(recorder_.Untimed(), Contains("[ERROR quorvan::api] - quorvan already started"));

  recorder_.Clear();
  // The result 0 shows that the refused call did not disturb the registration of the first run.
  EXPECT_EQ(quorvan_stop(), 0);
  EXPECT_EQ(running.WaitForResult(), 0);
  // The second call's Error level keeps the quit record (Info) out.
  EXPECT_THAT(recorder_.Lines(), IsEmpty());
}

TEST_F(CApiTest, VerbosityOffDeliversNoRecordAtAll) {
  Cycle(Arguments(0, /*verbosity=*/0));
  // quorvan_stop takes no verbosity, so the level of the last run still holds here. Both this idle
  // stop and the invalid address below would otherwise log an error, and only their return values
  // may tell of it.
  EXPECT_EQ(quorvan_stop(), -1);
  {
    test::HubRun invalid(quorvan_, [&] {
      auto arguments = Arguments(0, 0);
      arguments.listen = "localhost:80";
      return arguments;
    }());
    EXPECT_EQ(invalid.WaitForResult(), -3);
  }
  EXPECT_THAT(recorder_.Lines(), IsEmpty());
}

TEST_F(CApiTest, VerbosityAboveTraceCountsAsTrace) {
  // 9 lies above the known levels. The config record has to name the level as Trace, and a trace
  // record has to arrive, so both the printed and the effective level are checked.
  Cycle(Arguments(0, /*verbosity=*/9));
  EXPECT_THAT(recorder_.Untimed(),
              Contains(AllOf(StartsWith("[INFO  quorvan::api] - config: "), HasSubstr("\"verbosity\": \"Trace\""))));
  EXPECT_THAT(recorder_.Untimed(), Contains(StartsWith("[TRACE ")));
}

TEST_F(CApiTest, WithoutListenCallbackTheRecordStillCarriesThePort) {
  auto arguments = Arguments();
  arguments.with_listen_callback = false;
  test::HubRun run(quorvan_, arguments);
  constexpr std::string_view kListening = "[INFO  quorvan::ffi] - Listening on 127.0.0.1:";
  const auto line = recorder_.WaitForLine(kListening);
  ASSERT_TRUE(line.has_value());
  const auto port = static_cast<std::uint16_t>(std::stoi(line->substr(kListening.size())));
  ASSERT_NE(port, 0);
  const auto probe = test::EchoThroughHttpConnect(Proxy(port), echo_.endpoint(), kPayload);
  EXPECT_EQ(probe.echoed, kPayload) << probe.error;
  EXPECT_EQ(quorvan_stop(), 0);
  EXPECT_EQ(run.WaitForResult(), 0);
  EXPECT_EQ(run.ListenCalls(), 0);
}

TEST_F(CApiTest, Ipv6ListenAddressIsBracketedInTheRecords) {
  {
    // Tries an IPv6 loopback bind first and skips the test on hosts without one. The error_code
    // overloads turn a missing IPv6 stack into a skip instead of an exception, and the scope
    // closes the probing socket before the run starts.
    asio::io_context io;
    boost::system::error_code error;
    tcp::acceptor probe(io);
    probe.open(tcp::v6(), error);
    if (!error) probe.bind({asio::ip::address_v6::loopback(), 0}, error);
    if (error) GTEST_SKIP() << "no IPv6 loopback: " << error.message();
  }
  auto arguments = Arguments();
  arguments.listen = "[::1]:0";
  test::HubRun run(quorvan_, arguments);
  const auto port = run.WaitForPort();
  ASSERT_TRUE(port.has_value());
  EXPECT_EQ(quorvan_stop(), 0);
  EXPECT_EQ(run.WaitForResult(), 0);
  const auto lines = recorder_.Untimed();
  EXPECT_THAT(lines, Contains("[INFO  quorvan::ffi] - Listening on [::1]:" + std::to_string(*port)));
  EXPECT_THAT(lines, Contains(HasSubstr("\"listen_addr\": \"[::1]:0\"")));
}

TEST_F(CApiTest, InvalidAddressesAreRejectedBeforeAnythingStarts) {
  struct Case {
    std::string listen;
    std::string server;
    std::string_view record;
  };
  // Names are not resolved, the port is required and takes no sign, and 65536 is above the 16-bit
  // range. "::1:8080" is itself a complete IPv6 address, so without brackets it has no port.
  // Brackets are for IPv6 only and need a colon after them. Text that is not UTF-8 is reported
  // without being quoted in the record.
  const auto cases = std::to_array<Case>({
      {"localhost:8080", "127.0.0.1:1080",
       "[ERROR quorvan::ffi] - invalid listen_addr \"localhost:8080\": not an IP socket address"},
      {"127.0.0.1", "127.0.0.1:1080",
       "[ERROR quorvan::ffi] - invalid listen_addr \"127.0.0.1\": not an IP socket address"},
      {"127.0.0.1:65536", "127.0.0.1:1080",
       "[ERROR quorvan::ffi] - invalid listen_addr \"127.0.0.1:65536\": not an IP socket address"},
      {"127.0.0.1:+80", "127.0.0.1:1080",
       "[ERROR quorvan::ffi] - invalid listen_addr \"127.0.0.1:+80\": not an IP socket address"},
      {"::1:8080", "127.0.0.1:1080",
       "[ERROR quorvan::ffi] - invalid listen_addr \"::1:8080\": not an IP socket address"},
      {"[127.0.0.1]:8080", "127.0.0.1:1080",
       "[ERROR quorvan::ffi] - invalid listen_addr \"[127.0.0.1]:8080\": not an IP socket address"},
      {"[::1]8080", "127.0.0.1:1080",
       "[ERROR quorvan::ffi] - invalid listen_addr \"[::1]8080\": not an IP socket address"},
      {"", "127.0.0.1:1080", "[ERROR quorvan::ffi] - invalid listen_addr \"\": not an IP socket address"},
      {"127.0.0.1:0", "127.0.0.1:socks",
       "[ERROR quorvan::ffi] - invalid server_addr \"127.0.0.1:socks\": not an IP socket address"},
      {"\xff\xfe:80", "127.0.0.1:1080", "[ERROR quorvan::ffi] - invalid listen_addr: not valid UTF-8"},
      {"127.0.0.1:0", "127.0.0.1:\xc0\xb0", "[ERROR quorvan::ffi] - invalid server_addr: not valid UTF-8"},
  });
  for (std::size_t i = 0; i < cases.size(); ++i) {
    SCOPED_TRACE(i);
    recorder_.Clear();
    // The export is called directly on the test's thread, since a rejected address makes it return
    // at once. If a case were accepted, the call would stay here for as long as the run lasts.
    EXPECT_EQ(quorvan_run(0, cases[i].listen.c_str(), cases[i].server.c_str(), 3, nullptr, nullptr), -3);
    const auto lines = recorder_.Untimed();
    EXPECT_THAT(lines, Contains(std::string(cases[i].record)));
    // The config record is written by a run that gets past validation, so its absence shows that
    // the address was refused earlier.
    EXPECT_THAT(lines, Not(Contains(StartsWith("[INFO  quorvan::api] - config: "))));
  }
  recorder_.Clear();
  EXPECT_EQ(quorvan_run(1, "127.0.0.1:0", nullptr, 3, nullptr, nullptr), -3);
  EXPECT_THAT(recorder_.Untimed(), Contains("[ERROR quorvan::ffi] - invalid server_addr: null pointer"));
  recorder_.Clear();
  // Unlike a failed bind, a rejected address registers nothing, so the stop finds no run and
  // answers -1.
  EXPECT_EQ(quorvan_stop(), -1);
}

TEST_F(CApiTest, ConfigExportRunsTheDocumentAndMasksItsPasswords) {
  auto arguments = Arguments();
  // The document is split so that the upstream's address, with its system-chosen port, can be put
  // in. It gives no source_type, which leaves that member to its default.
  arguments.config_json = R"({"listen_addr": "127.0.0.1:0", "server_addr": ")" + arguments.server +
                          R"(", "username": "alice", "password": "open sesame", "s5_username": "bob",
                              "s5_password": "hunter2", "verbosity": "Debug"})";
  test::HubRun run(quorvan_, arguments);
  ASSERT_TRUE(run.WaitForPort().has_value());
  EXPECT_EQ(quorvan_stop(), 0);
  EXPECT_EQ(run.WaitForResult(), 0);
  const auto lines = recorder_.Untimed();
  EXPECT_THAT(lines, Contains(AllOf(StartsWith("[INFO  quorvan::api] - config: {\n"),
                                    HasSubstr("  \"username\": \"alice\",\n  \"password\": \"<masked>\",\n"),
                                    HasSubstr("  \"s5_username\": \"bob\",\n  \"s5_password\": \"<masked>\",\n"),
                                    HasSubstr("  \"verbosity\": \"Debug\"\n}"))));
  // The passwords are searched for in all recorded lines, not just the config record, so a leak in
  // some other message at this level fails the test too.
  EXPECT_THAT(lines, Not(Contains(HasSubstr("open sesame"))));
  EXPECT_THAT(lines, Not(Contains(HasSubstr("hunter2"))));
}

TEST_F(CApiTest, ConfigExportRefusesABadDocumentBeforeAnythingStarts) {
  struct Case {
    std::string json;
    std::string_view record;
  };
  const auto cases = std::to_array<Case>({
      {"{\"verbosity\": \"Info\"", "[ERROR quorvan::ffi] - invalid config_json: config is not valid JSON: "},
      {"{\"username\": \"\xff\"}", "[ERROR quorvan::ffi] - invalid config_json: config is not valid JSON: "},
      {R"({"front": "Http"})", R"([ERROR quorvan::ffi] - invalid config_json: config has the unknown member "front")"},
      {R"({"verbosity": 3})", R"([ERROR quorvan::ffi] - invalid config_json: config member "verbosity": expected)"},
      {R"({"listen_addr": "localhost:80"})",
       R"([ERROR quorvan::ffi] - invalid config_json: config member "listen_addr": expected)"},
      // More than RFC 1929 can carry would shut every SOCKS5 client out.
      {R"({"source_type": "Socks5", "password": ")" + std::string(256, 'p') + R"("})",
       R"([ERROR quorvan::ffi] - invalid config_json: config member "password": longer than the 255 bytes a SOCKS5 client can send)"},
      {R"({"s5_username": ")" + std::string(256, 'u') + R"("})",
       R"([ERROR quorvan::ffi] - invalid config_json: config member "s5_username": expected at most 255 bytes, got 256)"},
  });
  for (std::size_t i = 0; i < cases.size(); ++i) {
    SCOPED_TRACE(i);
    recorder_.Clear();
    EXPECT_EQ(quorvan_run_config(cases[i].json.c_str(), nullptr, nullptr), -3);
    const auto lines = recorder_.Untimed();
    EXPECT_THAT(lines, Contains(StartsWith(std::string(cases[i].record))));
    EXPECT_THAT(lines, Not(Contains(StartsWith("[INFO  quorvan::api] - config: "))));
  }
  recorder_.Clear();
  EXPECT_EQ(quorvan_run_config(nullptr, nullptr, nullptr), -3);
  EXPECT_THAT(recorder_.Untimed(), Contains("[ERROR quorvan::ffi] - invalid config_json: null pointer"));
  // Nothing was registered, so nothing needs a stop.
  EXPECT_EQ(quorvan_stop(), -1);
}

TEST_F(CApiTest, ManyCyclesInOneProcessLeaveNoThreadOrSocketBehind) {
  constexpr int kCycles = 50;
  Cycle(Arguments());  // Process-wide one-time state is in place from here on.
  const auto before = test::CurrentProcessResources();
  // The loop ends at the first failure, so one broken cycle does not repeat its messages for the
  // rest of the fifty. Cycles alternate between the HTTP front for even numbers and the SOCKS5
  // front for odd ones.
  for (int i = 0; i < kCycles && !HasFailure(); ++i) {
    SCOPED_TRACE(i);
    Cycle(Arguments(static_cast<std::uint32_t>(i % 2)));
  }
  // The counts may be unavailable. The cycles have still run and checked their relays by then, and
  // only the comparison is left out.
  if (!before) return;
  // The run's own threads are joined before quorvan_run returns.
  EXPECT_EQ(test::CurrentProcessResources()->threads, before->threads);
  // The echo and upstream servers close their ends once they see ours close.
  auto after = test::CurrentProcessResources();
  // Closing is seen by the other servers with a delay, so the descriptor count is polled up to 100
  // times at 20 ms, about two seconds in all, and the wait ends early once the count is back to
  // its start.
  for (int wait = 0; wait < 100 && after->descriptors > before->descriptors; ++wait) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    after = test::CurrentProcessResources();
  }
  EXPECT_EQ(after->descriptors, before->descriptors);
}

}  // namespace
}  // namespace quorvan
