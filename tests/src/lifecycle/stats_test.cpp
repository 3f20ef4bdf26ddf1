// The traffic statistics through the C interface: exact byte counts over
// real tunnels, a forwarded GET and UDP datagrams, the open counts while
// connections live, the refusals, and the struct's size rule.
#include <array>
#include <chrono>
#include <cstddef>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <random>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include <fmt/format.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/read_until.hpp>
#include <boost/asio/write.hpp>

#include "base/as_tuple.h"
#include "credential_front.h"
#include "direct_socks5_server.h"
#include "echo_servers.h"
#include "hub_run.h"
#include "linked_exports.h"
#include "loop_thread.h"
#include "loopback_client.h"
#include "quorvan.h"
#include "refusing_port.h"

namespace quorvan::test {
namespace {

namespace asio = boost::asio;
namespace fs = std::filesystem;
using tcp = asio::ip::tcp;
using udp = asio::ip::udp;
using ::testing::StartsWith;
using namespace std::string_literals;

QuorvanStats ReadStats() {
  QuorvanStats stats{};
  stats.size = sizeof(QuorvanStats);
  EXPECT_EQ(quorvan_get_stats(&stats), QUORVAN_STATS_FILLED);
  return stats;
}

// The open counts follow connections the proxy serves on other threads, so
// a test waits for the value it expects.
bool WaitForStats(const std::function<bool(const QuorvanStats&)>& holds) {
  for (int attempt = 0; attempt < 250; ++attempt) {
    if (holds(ReadStats())) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return false;
}

std::string Authority(const tcp::endpoint& destination) { return fmt::format("127.0.0.1:{}", destination.port()); }

// N bytes that no protocol step could be mistaken for.
std::string Payload(std::size_t size) {
  std::string payload(size, '\0');
  for (std::size_t i = 0; i < size; ++i) payload[i] = static_cast<char>('a' + i % 26);
  return payload;
}

// Reads one request head, keeps it, answers with `response` and closes.
class RawHttpOrigin {
 public:
  explicit RawHttpOrigin(std::string response) : response_(std::move(response)) {
    tcp::acceptor acceptor(loop_.Context(), tcp::endpoint{asio::ip::address_v4::loopback(), 0});
    endpoint_ = acceptor.local_endpoint();
    asio::co_spawn(loop_.Context(), Serve(std::move(acceptor)), asio::detached);
  }
  ~RawHttpOrigin() { loop_.Stop(); }
  RawHttpOrigin(const RawHttpOrigin&) = delete;
  RawHttpOrigin& operator=(const RawHttpOrigin&) = delete;

  tcp::endpoint Endpoint() const { return endpoint_; }
  std::string Received() const {
    std::lock_guard lock(mutex_);
    return received_;
  }

 private:
  asio::awaitable<void> Serve(tcp::acceptor acceptor) {
    auto [accept_error, connection] = co_await acceptor.async_accept(kAsTuple);
    if (accept_error) co_return;
    std::string head;
    auto [read_error, read] =
        co_await asio::async_read_until(connection, asio::dynamic_buffer(head), "\r\n\r\n", kAsTuple);
    {
      std::lock_guard lock(mutex_);
      received_ = head;
    }
    if (read_error) co_return;
    co_await asio::async_write(connection, asio::buffer(response_), kAsTuple);
  }

  const std::string response_;
  mutable std::mutex mutex_;
  std::string received_;
  LoopThread loop_;
  tcp::endpoint endpoint_;
};

class StatsTest : public ::testing::Test {
 protected:
  StatsTest() {
    auto started = zeq::DirectSocks5Server::Start({asio::ip::address_v4::loopback(), 0});
    if (!started) throw boost::system::system_error(started.error(), "direct SOCKS5 server");
    upstream_ = std::move(*started);
  }

  // Runs source_type's front until Stop.
  tcp::endpoint Start(std::uint32_t source_type) {
    RunArguments arguments;
    arguments.source_type = source_type;
    arguments.server = Authority(upstream_->Endpoint());
    arguments.verbosity = 1;
    run_ = std::make_unique<HubRun>(exports_, arguments);
    const auto port = run_->WaitForPort();
    if (!port) throw std::runtime_error("the front did not announce its port");
    return {asio::ip::address_v4::loopback(), *port};
  }

  void Stop() {
    EXPECT_EQ(quorvan_stop(), QUORVAN_STOP_REQUESTED);
    EXPECT_EQ(run_->WaitForResult(), QUORVAN_RUN_STOPPED);
    run_.reset();
  }

  const cli::QuorvanExports exports_{LinkedExports()};
  TcpEchoServer echo_;
  UdpEchoServer udp_echo_;
  std::unique_ptr<zeq::DirectSocks5Server> upstream_;
  std::unique_ptr<HubRun> run_;
};

TEST_F(StatsTest, RefusesANullPointerOrASizeWithoutRoomForTheCountersAndWritesNothing) {
  EXPECT_EQ(quorvan_get_stats(nullptr), QUORVAN_STATS_INVALID_ARGUMENT);
  for (const std::uint32_t size : {0u, 4u, 7u}) {
    SCOPED_TRACE(size);
    QuorvanStats stats;
    std::memset(&stats, 0xAB, sizeof stats);
    stats.size = size;
    EXPECT_EQ(quorvan_get_stats(&stats), QUORVAN_STATS_INVALID_ARGUMENT);
    EXPECT_EQ(stats.size, size);
    EXPECT_EQ(stats.bytes_from_clients, 0xABABABABABABABABu);
  }
}

TEST_F(StatsTest, FillsOnlyTheWholeMembersOfTheCallersSize) {
  // A caller built against an older header: the first two counters only.
  struct OlderStats {
    std::uint32_t size;
    std::uint32_t reserved;
    std::uint64_t bytes_from_clients;
    std::uint64_t bytes_to_clients;
    std::uint64_t untouched;
  };
  struct Case {
    std::uint32_t size;
    std::uint32_t filled;
  };
  for (const Case c : {Case{8, 8}, Case{24, 24}, Case{28, 24}}) {
    SCOPED_TRACE(c.size);
    OlderStats stats;
    std::memset(&stats, 0xAB, sizeof stats);
    stats.size = c.size;
    ASSERT_EQ(quorvan_get_stats(reinterpret_cast<QuorvanStats*>(&stats)), QUORVAN_STATS_FILLED);
    EXPECT_EQ(stats.size, c.filled);
    EXPECT_EQ(stats.reserved, 0u);
    EXPECT_EQ(stats.bytes_from_clients, c.filled >= 16 ? 0u : 0xABABABABABABABABu);
    EXPECT_EQ(stats.bytes_to_clients, c.filled >= 24 ? 0u : 0xABABABABABABABABu);
    EXPECT_EQ(stats.untouched, 0xABABABABABABABABu);
  }
  // A caller built against a newer header gets what this library has.
  std::array<std::uint8_t, sizeof(QuorvanStats) + 16> newer;
  newer.fill(0xAB);
  const auto newer_size = static_cast<std::uint32_t>(newer.size());
  std::memcpy(newer.data(), &newer_size, sizeof newer_size);
  ASSERT_EQ(quorvan_get_stats(reinterpret_cast<QuorvanStats*>(newer.data())), QUORVAN_STATS_FILLED);
  std::uint32_t filled = 0;
  std::memcpy(&filled, newer.data(), sizeof filled);
  EXPECT_EQ(filled, sizeof(QuorvanStats));
  EXPECT_EQ(newer.back(), 0xAB);
}

// A CONNECT tunnel of each front: N bytes each way through the echo.
TEST_F(StatsTest, CountsTunnelBytesExactlyAndTheTunnelWhileItIsOpen) {
  struct Case {
    std::uint32_t source_type;
    std::string open;    // what opens the tunnel
    std::size_t answer;  // bytes of the answer that precede the tunnel
  };
  const std::string connect_http =
      fmt::format("CONNECT {0} HTTP/1.1\r\nHost: {0}\r\n\r\n", Authority(echo_.endpoint()));
  const std::string connect_socks = "\x05\x01\x00"s + ConnectRequest(echo_.endpoint());
  const std::string payload = Payload(300000);
  for (const Case& c : {Case{0, connect_http, 0}, Case{1, connect_socks, 12}}) {
    SCOPED_TRACE(c.source_type);
    const tcp::endpoint proxy = Start(c.source_type);
    {
      LoopbackClient client(proxy);
      ASSERT_FALSE(client.Write(c.open));
      if (c.answer == 0) {
        EXPECT_THAT(client.ReadUntil("\r\n\r\n").value(), StartsWith("HTTP/1.1 200 "));
      } else {
        EXPECT_EQ(client.ReadExactly(c.answer).value(), "\x05\x00\x05\x00\x00\x01\x00\x00\x00\x00\x00\x00"s);
      }
      // The HTTP connection hands over to the tunnel, and stops counting
      // once it has.
      EXPECT_TRUE(
          WaitForStats([](const QuorvanStats& s) { return s.open_tcp_tunnels == 1 && s.open_http_connections == 0; }));
      ASSERT_FALSE(client.Write(payload));
      EXPECT_EQ(client.ReadExactly(payload.size()).value(), payload);
    }
    EXPECT_TRUE(WaitForStats([](const QuorvanStats& s) { return s.open_tcp_tunnels == 0; }));
    Stop();
    // Kept after the run, exact now that every connection has ended.
    const QuorvanStats totals = ReadStats();
    EXPECT_EQ(totals.bytes_from_clients, payload.size());
    EXPECT_EQ(totals.bytes_to_clients, payload.size());
    EXPECT_EQ(totals.connections_accepted, 1u);
    EXPECT_EQ(totals.open_tcp_tunnels, 0u);
  }
}

TEST_F(StatsTest, CountsAForwardedGetAsItsHeadsAndBodyAndTheConnectionWhileItIsOpen) {
  const std::string response = "HTTP/1.1 200 OK\r\nContent-Length: 13\r\n\r\nhello, stats!";
  RawHttpOrigin origin(response);
  const tcp::endpoint proxy = Start(0);
  std::string received;
  {
    LoopbackClient client(proxy);
    ASSERT_FALSE(client.Write(
        fmt::format("GET http://{0}/counted HTTP/1.1\r\nHost: {0}\r\n\r\n", Authority(origin.Endpoint()))));
    received = client.ReadUntil("\r\n\r\n").value();
    received += client.ReadExactly(13).value();
    EXPECT_THAT(received, StartsWith("HTTP/1.1 200 OK\r\n"));
    EXPECT_TRUE(WaitForStats([](const QuorvanStats& s) { return s.open_http_connections == 1; }));
    EXPECT_EQ(ReadStats().open_tcp_tunnels, 0u);
  }
  EXPECT_TRUE(WaitForStats([](const QuorvanStats& s) { return s.open_http_connections == 0; }));
  Stop();
  const QuorvanStats totals = ReadStats();
  EXPECT_THAT(origin.Received(), StartsWith("GET "));
  EXPECT_EQ(totals.bytes_from_clients, origin.Received().size());
  EXPECT_EQ(totals.bytes_to_clients, received.size());
  EXPECT_EQ(totals.connections_accepted, 1u);
}

// UDP ASSOCIATE by hand, so that the association stays open while it counts.
TEST_F(StatsTest, CountsUdpPayloadsExactlyAndTheAssociationWhileItIsOpen) {
  const tcp::endpoint proxy = Start(1);
  const std::string payload = Payload(1200);
  {
    LoopbackClient control(proxy);
    ASSERT_FALSE(control.Write("\x05\x01\x00\x05\x03\x00\x01\x00\x00\x00\x00\x00\x00"s));
    const std::string reply = control.ReadExactly(12).value();
    ASSERT_EQ(reply.substr(0, 5), "\x05\x00\x05\x00\x00"s);
    const auto* bound = reinterpret_cast<const std::uint8_t*>(reply.data() + 6);
    const udp::endpoint relay(asio::ip::address_v4({bound[0], bound[1], bound[2], bound[3]}),
                              static_cast<std::uint16_t>(bound[4] << 8 | bound[5]));
    EXPECT_TRUE(WaitForStats([](const QuorvanStats& s) { return s.open_udp_associations == 1; }));

    const auto target = udp_echo_.endpoint().address().to_v4().to_bytes();
    std::string datagram = "\x00\x00\x00\x01"s + std::string(target.begin(), target.end()) +
                           static_cast<char>(udp_echo_.endpoint().port() >> 8) +
                           static_cast<char>(udp_echo_.endpoint().port() & 0xff);
    const std::size_t header_size = datagram.size();
    datagram += payload;
    asio::io_context io;
    udp::socket socket(io, {asio::ip::address_v4::loopback(), 0});
    socket.send_to(asio::buffer(datagram), relay);
    std::string answer(datagram.size() + 1, '\0');
    std::size_t answer_size = 0;
    udp::endpoint sender;
    socket.async_receive_from(asio::buffer(answer), sender,
                              [&answer_size](boost::system::error_code error, std::size_t size) {
                                if (!error) answer_size = size;
                              });
    io.run_for(std::chrono::seconds(5));
    ASSERT_EQ(answer_size, datagram.size()) << "no echo through the association";
    EXPECT_EQ(answer.substr(header_size, payload.size()), payload);
  }
  EXPECT_TRUE(WaitForStats([](const QuorvanStats& s) { return s.open_udp_associations == 0; }));
  Stop();
  const QuorvanStats totals = ReadStats();
  EXPECT_EQ(totals.bytes_from_clients, payload.size());
  EXPECT_EQ(totals.bytes_to_clients, payload.size());
  EXPECT_EQ(totals.connections_accepted, 1u);
}

TEST_F(StatsTest, TheNextRunStartsFromZero) {
  const tcp::endpoint proxy = Start(0);
  { LoopbackClient client(proxy); }
  EXPECT_TRUE(WaitForStats([](const QuorvanStats& s) { return s.connections_accepted == 1; }));
  Stop();
  EXPECT_EQ(ReadStats().connections_accepted, 1u);
  Start(1);
  const QuorvanStats fresh = ReadStats();
  EXPECT_EQ(fresh.connections_accepted, 0u);
  Stop();
}

// The mixed front, so that both protocols' refusals count in one run.
TEST(StatsRefusalsTest, CountsDeniedRequestsFailedCredentialsAndUpstreamFailuresOfBothProtocols) {
  TcpEchoServer denied;
  RefusingLoopbackPort closed;
  const fs::path rules = fs::temp_directory_path() / fmt::format("quorvan-stats-acl-{}", std::random_device{}());
  std::ofstream(rules) << fmt::format("deny 127.0.0.1/32 {}\n", denied.endpoint().port());
  const std::string basic = "Proxy-Authorization: Basic YWxpY2U6b3BlbiBzZXNhbWU=\r\n";  // alice:open sesame
  auto connect = [](const tcp::endpoint& to, std::string_view header) {
    return fmt::format("CONNECT {0} HTTP/1.1\r\nHost: {0}\r\n{1}\r\n", Authority(to), header);
  };
  const std::string socks_login = "\x05\x01\x02"s + PasswordRequest(kUser, kPassword);
  struct Case {
    std::string sent;
    std::string answer;  // the start of what comes back
  };
  const auto cases = std::to_array<Case>({
      {connect(denied.endpoint(), ""), "HTTP/1.1 407 "},
      {connect(denied.endpoint(), basic), "HTTP/1.1 403 "},
      {connect(closed.Endpoint(), basic), "HTTP/1.1 50"},
      {"\x05\x01\x02"s + PasswordRequest(kUser, "wrong"), "\x05\x02\x01\x01"s},
      {socks_login + ConnectRequest(denied.endpoint()), "\x05\x02\x01\x00\x05\x02"s},
      {socks_login + ConnectRequest(closed.Endpoint()), "\x05\x02\x01\x00\x05\x05"s},
  });
  {
    CredentialFront front("Mixed", fmt::format(R"({}, "acl_file": "{}", "verbosity": "Off")",
                                               CredentialFront::Members(), rules.generic_string()));
    for (std::size_t i = 0; i < cases.size(); ++i) {
      SCOPED_TRACE(i);
      LoopbackClient client(front.Proxy());
      ASSERT_FALSE(client.Write(cases[i].sent));
      EXPECT_EQ(client.ReadExactly(cases[i].answer.size()).value(), cases[i].answer);
    }
  }
  fs::remove(rules);
  const QuorvanStats totals = ReadStats();
  EXPECT_EQ(totals.connections_accepted, cases.size());
  EXPECT_EQ(totals.failed_local_credentials, 2u);
  EXPECT_EQ(totals.denied_by_rules, 2u);
  EXPECT_EQ(totals.upstream_failures, 2u);
  EXPECT_EQ(totals.bytes_from_clients, 0u);
  EXPECT_EQ(totals.bytes_to_clients, 0u);
}

}  // namespace
}  // namespace quorvan::test
