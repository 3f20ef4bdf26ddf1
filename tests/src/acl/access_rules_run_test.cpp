// A run's acl_file over the wire: api::Hub runs a front with a rules file, and
// a scripted upstream sees every request that passes, so a denied one shows
// by its answer, its record and its absence upstream.
#include <array>
#include <chrono>
#include <cstddef>
#include <filesystem>
#include <fstream>
#include <future>
#include <optional>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include <fmt/format.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/ip/udp.hpp>

#include "base/config.h"
#include "base/log.h"
#include "base/target_address.h"
#include "http_test_client.h"
#include "lifecycle/api.h"
#include "socks5/client_messages.h"
#include "socks5/server_messages.h"
#include "socks_test_client.h"
#include "udp_associate_fixture.h"
#include "udp_test_steps.h"

namespace quorvan::test {
namespace {

namespace asio = boost::asio;
namespace fs = std::filesystem;
using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using ::testing::StartsWith;
using tcp = asio::ip::tcp;
using udp = asio::ip::udp;
using namespace std::string_view_literals;

constexpr std::string_view kRules =
    "# the rules of the test, one a line\n"
    "deny  blocked.example\n"
    "allow *.example.com 443\n"
    "deny  *.example.com\n"
    "\n"
    "deny  127.0.0.0/8\n"
    "deny  2001:db8::/32 53,5353\n"
    "deny  *  25\n";

struct Case {
  TargetAddress target;
  std::size_t denied_by_line = 0;  // 0: allowed
};

// Names as the client sends them, never resolved: "localhost" passes although
// 127.0.0.0/8 is denied.
const auto kCases = std::to_array<Case>({
    {DomainAddress{"blocked.example", 443}, 2},
    {DomainAddress{"www.example.com", 443}, 0},
    {DomainAddress{"WWW.Example.COM", 80}, 4},
    {DomainAddress{"example.com", 8080}, 4},
    {DomainAddress{"notexample.com", 80}, 0},
    {Ip("127.0.0.1", 80), 6},
    {Ip("64:ff9b::7f00:1", 80), 6},
    {Ip("2002:7f00:1::", 80), 6},
    {DomainAddress{"localhost", 80}, 0},
    {Ip("2001:db8::1", 53), 7},
    {Ip("2001:db8::1", 443), 0},
    {DomainAddress{"mail.test", 25}, 8},
    {Ip("192.0.2.1", 8000), 0},
});

// Allowed by every rule; the last request of a test, so that an upstream
// connection left behind by a denied request would be taken in its place.
const TargetAddress kLastAllowed = DomainAddress{"last.test", 80};

// Gives the records the denied cases must leave, in the order of kCases: six of its eleven
// entries, with request as the word for the method.
std::vector<std::string> DenialRecords(std::string_view request) {
  std::vector<std::string> records;
  for (const Case& c : kCases) {
    if (c.denied_by_line == 0) continue;
    records.push_back(
        fmt::format("access denied: {} {} (acl line {})", request, c.target.ToString(), c.denied_by_line));
  }
  return records;
}

std::vector<std::string> StartingWith(const std::vector<std::string>& messages, std::string_view prefix) {
  std::vector<std::string> found;
  for (const std::string& message : messages) {
    if (message.starts_with(prefix)) found.push_back(message);
  }
  return found;
}

class ScratchDirectory {
 public:
  ScratchDirectory()
      : path_(fs::temp_directory_path() / ("quorvan-acl-run-" + std::to_string(std::random_device{}()))) {
    fs::create_directories(path_);
  }
  ~ScratchDirectory() {
    // The overload with an error code reports a failed removal without throwing, which in a
    // destructor would end the process.
    std::error_code ignored;
    fs::remove_all(path_, ignored);
  }
  fs::path Write(const std::string& name, std::string_view text) const {
    const fs::path file = path_ / name;
    // Binary mode keeps the line ends as given on Windows too; the temporary stream closes at the
    // end of the statement, so the file is complete before its path is returned.
    std::ofstream(file, std::ios::binary) << text;
    return file;
  }
  const fs::path& Path() const { return path_; }

 private:
  fs::path path_;
};

// One Hub::Run on a thread of its own, through the run-start path that reads
// the rules file. Stopped on destruction.
class RulesRun {
 public:
  RulesRun(SourceType front, const tcp::endpoint& upstream, const fs::path& acl_file) {
    Config config;
    config.source_type = front;
    // Port 0 lets the system pick a free port; Front() learns it from the callback.
    config.listen_addr = {asio::ip::address_v4::loopback(), 0};
    config.server_addr = upstream;
    config.acl_file = acl_file;
    // The promise cannot be copied, so the thread's lambda and the callback share it by pointer;
    // both it and the copy of config outlive this constructor.
    auto announced = std::make_shared<std::promise<tcp::endpoint>>();
    listening_ = announced->get_future();
    // share() makes the result readable more than once: after Result() has called get(), a plain
    // future would be invalid and the wait in the destructor undefined.
    result_ = std::async(std::launch::async, [this, config, announced] {
                return hub_.Run(config, [announced](const tcp::endpoint& bound) { announced->set_value(bound); });
              }).share();
  }
  RulesRun(const RulesRun&) = delete;
  RulesRun& operator=(const RulesRun&) = delete;
  ~RulesRun() {
    // A wait of zero seconds just polls: a run that has already ended, as with a bad rules file,
    // is not stopped. The wait below keeps hub_ alive until the thread has left Run.
    if (result_.wait_for(std::chrono::seconds(0)) != std::future_status::ready) hub_.Stop();
    result_.wait();
  }

  // Blocks until the front is bound. On a timeout it returns a default endpoint, whose port 0 the
  // callers assert against. Call it once per run, since get() uses up the future.
  tcp::endpoint Front() {
    if (listening_.wait_for(std::chrono::seconds(5)) != std::future_status::ready) {
      ADD_FAILURE() << "the front did not announce itself";
      return {};
    }
    return listening_.get();
  }

  // Waits up to five seconds for the run to end; nullopt means it was still going, which compares
  // unequal to a return code.
  std::optional<std::int32_t> Result() {
    if (result_.wait_for(std::chrono::seconds(5)) != std::future_status::ready) return std::nullopt;
    return result_.get();
  }

  api::Hub& Hub() { return hub_; }

 private:
  api::Hub hub_;
  std::future<tcp::endpoint> listening_;
  std::shared_future<std::int32_t> result_;
};

// UdpAssociateTest brings the scripted upstream, its UDP relay and the
// recording sink; the TCP tests use the first two only.
class AccessRulesRunTest : public UdpAssociateTest {
 protected:
  // The upstream side of one allowed request: the CONNECT must name the
  // target as the client did. (The HTTP front passes an IPv4 literal on as a
  // name, so the texts are compared.)
  void ExpectPassedOn(const TargetAddress& target) {
    // Accept gives an error code, so false means success. A failed ASSERT leaves just this helper,
    // so callers wrap it in ASSERT_NO_FATAL_FAILURE to stop as well.
    ASSERT_FALSE(upstream_.Accept());
    auto connect = upstream_.ServeConnect();
    ASSERT_TRUE(connect) << connect.error().message();
    EXPECT_EQ(connect->request.destination.ToString(), target.ToString());
  }

  // A SOCKS5 CONNECT to `target` answered `code` and closed by the front.
  static void ExpectConnectRefused(const tcp::endpoint& front, const TargetAddress& target, socks5::ReplyCode code) {
    SocksTestClient client(front);
    ASSERT_FALSE(client.Greet());
    ASSERT_FALSE(client.Write(socks5::EncodeRequest(socks5::Command::Connect, target).value().Span()));
    const auto expected = socks5::EncodeReply(code, socks5::UnspecifiedBoundAddress());
    auto reply = client.ReadReply();
    ASSERT_TRUE(reply) << reply.error().message();
    EXPECT_EQ(*reply, Bytes(expected.begin(), expected.end()));
    auto rest = client.ReadUntilClosed();
    ASSERT_TRUE(rest) << rest.error().message();
    EXPECT_EQ(*rest, Bytes{});
  }

  // Must stay above rules_file_, whose initialiser writes into this directory.
  ScratchDirectory scratch_;
  const fs::path rules_file_ = scratch_.Write("rules.acl", kRules);
};

TEST_F(AccessRulesRunTest, HttpFrontAnswersADeniedRequest403WithoutAnUpstreamConnection) {
  RulesRun run(SourceType::Http, upstream_.Endpoint(), rules_file_);
  const tcp::endpoint front = run.Front();
  ASSERT_NE(front.port(), 0);

  for (const bool connect : {true, false}) {
    SCOPED_TRACE(connect ? "CONNECT" : "GET");
    // One round more than there are cases: i = 11 sends kLastAllowed.
    for (std::size_t i = 0; i <= kCases.size(); ++i) {
      SCOPED_TRACE(i);
      const bool last = i == kCases.size();
      const TargetAddress& target = last ? kLastAllowed : kCases[i].target;
      const std::string authority = target.ToString();
      HttpTestClient client(front);
      ASSERT_FALSE(client.Write(connect ? fmt::format("CONNECT {0} HTTP/1.1\r\nHost: {0}\r\n\r\n", authority)
                                        : fmt::format("GET http://{0}/ HTTP/1.1\r\nHost: {0}\r\n\r\n", authority)));
      std::string expected;
      if (!last && kCases[i].denied_by_line != 0) {
        const std::string body = authority + ": access denied\n";
        expected = fmt::format("HTTP/1.1 403 Forbidden\r\nContent-Length: {}\r\n\r\n{}", body.size(), body);
      } else {
        ASSERT_NO_FATAL_FAILURE(ExpectPassedOn(target));
        // The test writes no answer for CONNECT, so the 200 is the front's own; the 204 is what
        // the test sends below as the origin server.
        expected = connect ? "HTTP/1.1 200 OK\r\n\r\n" : "HTTP/1.1 204 No Content\r\n\r\n";
        if (!connect) {
          auto forwarded = upstream_.ReadExactly(4);
          ASSERT_TRUE(forwarded) << forwarded.error().message();
          EXPECT_EQ(TextOf(*forwarded), "GET ");
          ASSERT_FALSE(upstream_.Write(BytesOf(expected)));
        }
      }
      auto response = client.ReadExactly(expected.size());
      ASSERT_TRUE(response) << response.error().message();
      EXPECT_EQ(*response, expected);
    }
  }
  const auto records = StartingWith(sink_.Messages(log::Level::Info, log::kHttpTarget), "access denied");
  // The outer loop sends CONNECT first, so its six records come before the six of GET.
  auto expected = DenialRecords("CONNECT");
  const auto plain = DenialRecords("GET");
  expected.insert(expected.end(), plain.begin(), plain.end());
  EXPECT_THAT(records, ElementsAreArray(expected));
}

TEST_F(AccessRulesRunTest, SocksFrontRepliesNotAllowedToADeniedConnectWithoutAnUpstreamConnection) {
  RulesRun run(SourceType::Socks5, upstream_.Endpoint(), rules_file_);
  const tcp::endpoint front = run.Front();
  ASSERT_NE(front.port(), 0);

  for (std::size_t i = 0; i <= kCases.size(); ++i) {
    SCOPED_TRACE(i);
    const bool last = i == kCases.size();
    const TargetAddress& target = last ? kLastAllowed : kCases[i].target;
    if (!last && kCases[i].denied_by_line != 0) {
      ASSERT_NO_FATAL_FAILURE(ExpectConnectRefused(front, target, socks5::ReplyCode::NotAllowed));
      continue;
    }
    SocksTestClient client(front);
    ASSERT_FALSE(client.Greet());
    ASSERT_FALSE(client.Write(socks5::EncodeRequest(socks5::Command::Connect, target).value().Span()));
    ASSERT_NO_FATAL_FAILURE(ExpectPassedOn(target));
    auto reply = client.ReadReply();
    ASSERT_TRUE(reply) << reply.error().message();
    EXPECT_EQ((*reply)[1], 0x00);
  }
  EXPECT_THAT(StartingWith(SocksRecords(log::Level::Info), "access denied"),
              ElementsAreArray(DenialRecords("CONNECT")));
}

TEST_F(AccessRulesRunTest, UdpRelayDropsDatagramsToDeniedDestinations) {
  RulesRun run(SourceType::Socks5, upstream_.Endpoint(), rules_file_);
  const tcp::endpoint front = run.Front();
  ASSERT_NE(front.port(), 0);
  SocksTestClient client(front);
  udp::endpoint listen;
  ASSERT_NO_FATAL_FAILURE(Associate(client, listen));
  ScriptedUdpRelay client_udp;

  // Matched by no rule, but a resolver reads it as 127.0.0.3.
  const TargetAddress unusable = DomainAddress{std::string("127.3\0"sv), 53};
  ASSERT_FALSE(client_udp.SendTo(listen, SocksDatagram(unusable, BytesOf("unusable"))));
  std::vector<Bytes> passed;
  std::vector<std::string> dropped = {
      fmt::format(R"([UDP] {} -> "127.3\x00:53" dropped: the name holds a byte no host name can hold)",
                  EndpointText(client_udp.Endpoint()))};
  for (std::size_t i = 0; i <= kCases.size(); ++i) {
    const bool last = i == kCases.size();
    const TargetAddress& target = last ? kLastAllowed : kCases[i].target;
    const Bytes datagram = SocksDatagram(target, BytesOf(fmt::format("query {}", i)));
    ASSERT_FALSE(client_udp.SendTo(listen, datagram));
    if (!last && kCases[i].denied_by_line != 0) {
      dropped.push_back(fmt::format("[UDP] {} -> {} dropped: access denied (acl line {})",
                                    EndpointText(client_udp.Endpoint()), target.ToString(), kCases[i].denied_by_line));
    } else {
      passed.push_back(datagram);
    }
  }
  // One socket relays them in order, so the last datagram comes last.
  std::vector<Bytes> relayed;
  while (relayed.size() < passed.size()) {
    auto datagram = relay_.Receive();
    ASSERT_TRUE(datagram) << datagram.error().message() << " after " << relayed.size();
    relayed.push_back(datagram->bytes);
  }
  EXPECT_EQ(relayed, passed);
  EXPECT_THAT(StartingWith(SocksRecords(log::Level::Debug), "[UDP] " + EndpointText(client_udp.Endpoint()) + " -> "),
              ElementsAreArray(dropped));
}

// Resolvers stop at the NUL, so each of these names reaches a denied target
// while the whole name matches no rule.
constexpr std::string_view kNameRules = "deny 127.0.0.3/32\ndeny localhost\n";

struct UnusableNameCase {
  std::string_view host;
  std::string_view record;  // the record of its refused CONNECT to port 80
};

const auto kUnusableNames = std::to_array<UnusableNameCase>({
    {"127.3\0"sv, R"(refused: "CONNECT 127.3\x00:80": the name holds a byte no host name can hold)"},
    {"2130706435\0"sv, R"(refused: "CONNECT 2130706435\x00:80": the name holds a byte no host name can hold)"},
    {"0x7f000003\0evil"sv, R"(refused: "CONNECT 0x7f000003\x00evil:80": the name holds a byte no host name can hold)"},
    {"localhost\0"sv, R"(refused: "CONNECT localhost\x00:80": the name holds a byte no host name can hold)"},
    {"localhost\0.evil"sv, R"(refused: "CONNECT localhost\x00.evil:80": the name holds a byte no host name can hold)"},
    {"localhost\t"sv, R"(refused: "CONNECT localhost\x09:80": the name holds a byte no host name can hold)"},
    // A name that would write a record of its own, or steer the terminal.
    {"evil\r\n[2027-01-01 00:00:00 ERROR quorvan::api] - FORGED"sv,
     R"(refused: "CONNECT evil\x0d\x0a[2027-01-01 00:00:00 ERROR quorvan::api] - FORGED:80": the name holds a byte no )"
     R"(host name can hold)"},
    {"\x1b[2Jevil"sv, R"(refused: "CONNECT \x1b[2Jevil:80": the name holds a byte no host name can hold)"},
    {"local host"sv, R"(refused: "CONNECT local host:80": the name holds a byte no host name can hold)"},
    {"localhost\x7f"sv, R"(refused: "CONNECT localhost\x7f:80": the name holds a byte no host name can hold)"},
});

TEST_F(AccessRulesRunTest, SocksFrontRefusesANameWithAByteNoHostNameHoldsBeforeAnyRule) {
  RulesRun run(SourceType::Socks5, upstream_.Endpoint(), scratch_.Write("names.acl", kNameRules));
  const tcp::endpoint front = run.Front();
  ASSERT_NE(front.port(), 0);

  std::vector<std::string> records;
  for (std::size_t i = 0; i < kUnusableNames.size(); ++i) {
    SCOPED_TRACE(i);
    const TargetAddress target = DomainAddress{std::string(kUnusableNames[i].host), 80};
    ASSERT_NO_FATAL_FAILURE(ExpectConnectRefused(front, target, socks5::ReplyCode::GeneralFailure));
    records.emplace_back(kUnusableNames[i].record);
  }
  // Had a refused name reached the upstream, it would be accepted here.
  SocksTestClient client(front);
  ASSERT_FALSE(client.Greet());
  ASSERT_FALSE(client.Write(socks5::EncodeRequest(socks5::Command::Connect, kLastAllowed).value().Span()));
  ASSERT_NO_FATAL_FAILURE(ExpectPassedOn(kLastAllowed));
  EXPECT_THAT(StartingWith(SocksRecords(log::Level::Info), "refused: "), ElementsAreArray(records));
}

TEST_F(AccessRulesRunTest, AFileThatCannotBeUsedFailsTheRunNamingFileAndLine) {
  struct FailureCase {
    fs::path file;
    std::string record_start;
  };
  const fs::path bad = scratch_.Write("bad.acl", "allow *\n# next\nalow 10.0.0.0/8\n");
  const fs::path missing = scratch_.Path() / "missing.acl";
  const fs::path large = scratch_.Write("large.acl", std::string(std::size_t{1} << 20, '#') + "\n");
  const auto text = [](const fs::path& path) {
    const std::u8string name = path.u8string();
    return std::string(name.begin(), name.end());
  };
  const auto cases = std::to_array<FailureCase>({
      {bad, "acl file \"" + text(bad) + "\": line 3: \"alow\" is not an action: expected allow or deny"},
      {missing, "acl file \"" + text(missing) + "\": cannot be read: "},
      {large, "acl file \"" + text(large) + "\": cannot be read: larger than 1 MiB"},
  });
  for (std::size_t i = 0; i < cases.size(); ++i) {
    SCOPED_TRACE(i);
    sink_.Clear();
    RulesRun run(SourceType::Http, upstream_.Endpoint(), cases[i].file);
    EXPECT_EQ(run.Result(), QUORVAN_RUN_FAILED);
    EXPECT_THAT(sink_.Messages(log::Level::Error, log::kApiTarget),
                ElementsAre(StartsWith(cases[i].record_start),
                            "failed to run quorvan with error: the acl file cannot be used"));
    // Like a failed bind: the run stays registered until its stop.
    EXPECT_EQ(run.Hub().Stop(), QUORVAN_STOP_ALREADY_ENDED);
  }
}

}  // namespace
}  // namespace quorvan::test
