// zeq-direct-socks5 --listen ADDR: the direct SOCKS5 server for manual use,
// until SIGINT or SIGTERM. ADDR is IPv4:PORT or [IPv6]:PORT.
#include <csignal>
#include <cstdio>
#include <optional>
#include <string>
#include <string_view>

#include <fmt/format.h>
#include <boost/asio/io_context.hpp>
#include <boost/asio/signal_set.hpp>

#include "direct_socks5_server.h"
#include "target_address.h"

namespace {

namespace asio = boost::asio;
using tcp = asio::ip::tcp;

std::optional<tcp::endpoint> ParseEndpoint(std::string_view text) {
  const auto colon = text.rfind(':');
  if (colon == std::string_view::npos) return std::nullopt;
  std::string_view host = text.substr(0, colon);
  if (host.size() >= 2 && host.front() == '[' && host.back() == ']') host = host.substr(1, host.size() - 2);
  boost::system::error_code ec;
  const auto address = asio::ip::make_address(std::string(host), ec);
  if (ec) return std::nullopt;
  unsigned long port = 0;
  try {
    std::size_t used = 0;
    port = std::stoul(std::string(text.substr(colon + 1)), &used);
    if (used != text.size() - colon - 1 || port > 65535) return std::nullopt;
  } catch (const std::exception&) {
    return std::nullopt;
  }
  return tcp::endpoint(address, static_cast<unsigned short>(port));
}

}  // namespace

int main(int argc, char** argv) {
  const std::optional<tcp::endpoint> listen =
      argc == 3 && std::string_view(argv[1]) == "--listen" ? ParseEndpoint(argv[2]) : std::nullopt;
  if (!listen) {
    std::fputs("usage: zeq-direct-socks5 --listen ADDR  (IPv4:PORT or [IPv6]:PORT)\n", stderr);
    return 2;
  }
  auto server = zeq::DirectSocks5Server::Start(*listen);
  if (!server) {
    fmt::print(stderr, "zeq-direct-socks5: cannot listen on {}: {}\n", quorvan::EndpointText(*listen),
               server.error().message());
    return 1;
  }
  fmt::print("zeq-direct-socks5 listening on {}\n", quorvan::EndpointText((*server)->Endpoint()));
  std::fflush(stdout);

  asio::io_context io;
  asio::signal_set signals(io, SIGINT, SIGTERM);
  signals.async_wait([](const boost::system::error_code&, int) {});
  io.run();
  (*server)->Stop();
  return 0;
}
