// Loads quorvan.dll with LoadLibrary, the way the desktop client does, and
// checks the text exports, then drives both fronts: run on a thread, relay one
// exchange to a loopback echo server behind a direct SOCKS5 upstream (and,
// through the SOCKS5 front, one UDP datagram to a UDP echo server), stop,
// join, and run again. Exits 0 when every step passed.
#include <cstdio>
#include <exception>
#include <string>
#include <string_view>

#include <fmt/format.h>
#include <boost/asio/ip/address_v4.hpp>

#include "direct_socks5_server.h"
#include "echo_servers.h"
#include "hub_run.h"
#include "log_line_recorder.h"
#include "proxy_probe.h"
#include "quorvan_library.h"

namespace quorvan::test {
namespace {

constexpr std::string_view kPayload = "windows host ping";

// An empty text on success, else the first step that failed.
std::string RunOnce(const cli::QuorvanExports& quorvan, std::uint32_t source_type, std::uint16_t upstream_port,
                    const boost::asio::ip::tcp::endpoint& echo, const boost::asio::ip::udp::endpoint& udp_echo) {
  RunArguments arguments;
  arguments.source_type = source_type;
  arguments.server = fmt::format("127.0.0.1:{}", upstream_port);
  HubRun run(quorvan, arguments);
  const auto port = run.WaitForPort();
  if (!port) return "no ListenCallback within 5 seconds";
  const auto probe = EchoThroughFront(source_type, {boost::asio::ip::address_v4::loopback(), *port}, echo, kPayload);
  if (!probe.error.empty()) return "relay failed: " + probe.error;
  if (probe.echoed != kPayload) return fmt::format("relay returned \"{}\"", probe.echoed);
  if (source_type != 0) {
    const auto udp = EchoUdpThroughSocks5({boost::asio::ip::address_v4::loopback(), *port}, udp_echo, kPayload);
    if (!udp.error.empty()) return "UDP relay failed: " + udp.error;
    if (udp.echoed != kPayload) return fmt::format("UDP relay returned \"{}\"", udp.echoed);
  }
  if (const auto stopped = quorvan.stop(); stopped != 0) return fmt::format("quorvan_stop returned {}", stopped);
  const auto result = run.WaitForResult();
  if (!result) return "quorvan_run did not return within 5 seconds of the stop";
  if (*result != 0) return fmt::format("quorvan_run returned {}", *result);
  return {};
}

// An empty text when the version and result-text exports are there and
// answer as quorvan.h says, else what is wrong.
std::string CheckTextExports(const cli::QuorvanExports& quorvan) {
  if (quorvan.version == nullptr || quorvan.run_result_text == nullptr || quorvan.stop_result_text == nullptr) {
    return "a text export is missing";
  }
  const std::string header_version =
      fmt::format("{}.{}.{}", QUORVAN_VERSION_MAJOR, QUORVAN_VERSION_MINOR, QUORVAN_VERSION_PATCH);
  if (quorvan.version() != header_version) {
    return fmt::format("quorvan_version returned \"{}\", expected \"{}\"", quorvan.version(), header_version);
  }
  if (const std::string_view text = quorvan.stop_result_text(quorvan.stop()); text != "no proxy is started") {
    return fmt::format("a stop without a run is described as \"{}\"", text);
  }
  if (std::string_view(quorvan.run_result_text(-4)).find("unknown code") == std::string_view::npos) {
    return "quorvan_run_result_text(-4) does not say the code is unknown";
  }
  return {};
}

int RunHost() {
  const auto library = cli::QuorvanLibrary::Load();
  const cli::QuorvanExports& quorvan = library->Exports();
  if (const std::string failure = CheckTextExports(quorvan); !failure.empty()) {
    fmt::print(stderr, "windows host: {}\n", failure);
    return 1;
  }
  fmt::print("windows host: quorvan {} with its result texts\n", quorvan.version());
  LogLineRecorder recorder;
  quorvan.set_log_callback(&LogLineRecorder::Callback, &recorder);

  auto upstream = zeq::DirectSocks5Server::Start({boost::asio::ip::address_v4::loopback(), 0});
  if (!upstream) {
    fmt::print(stderr, "windows host: cannot start the SOCKS5 upstream: {}\n", upstream.error().message());
    return 1;
  }
  TcpEchoServer echo;
  UdpEchoServer udp_echo;

  int failures = 0;
  for (const std::uint32_t source_type : {0u, 1u}) {
    for (int round = 1; round <= 2; ++round) {
      const std::string failure =
          RunOnce(quorvan, source_type, (*upstream)->Endpoint().port(), echo.endpoint(), udp_echo.endpoint());
      const char* front = source_type == 0 ? "HTTP" : "SOCKS5";
      if (failure.empty()) {
        fmt::print("windows host: {} front, run {}: relayed {} and stopped\n", front, round,
                   source_type == 0 ? "a tunnel" : "a tunnel and a UDP datagram");
      } else {
        fmt::print(stderr, "windows host: {} front, run {}: {}\n", front, round, failure);
        ++failures;
      }
    }
  }
  quorvan.set_log_callback(nullptr, nullptr);
  (*upstream)->Stop();
  echo.Stop();
  udp_echo.Stop();

  if (failures == 0) return 0;
  fmt::print(stderr, "windows host: {} run(s) failed; the library logged:\n", failures);
  for (const auto& line : recorder.Texts()) fmt::print(stderr, "  {}\n", line);
  return 1;
}

}  // namespace
}  // namespace quorvan::test

int main() {
  try {
    return quorvan::test::RunHost();
  } catch (const std::exception& error) {
    std::fprintf(stderr, "windows host: %s\n", error.what());
    return 1;
  }
}
