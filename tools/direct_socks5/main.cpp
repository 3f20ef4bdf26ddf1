// zeq-direct-socks5 --listen ADDR: the direct SOCKS5 server for manual use,
// until SIGINT or SIGTERM. ADDR is IPv4:PORT or [IPv6]:PORT.
#include <csignal>
#include <cstdio>
#include <optional>
#include <string_view>

#include <fmt/format.h>
#include <boost/asio/io_context.hpp>
#include <boost/asio/signal_set.hpp>

#include "base/target_address.h"
#include "direct_socks5_server.h"

int main(int argc, char** argv) {
  const std::optional<boost::asio::ip::tcp::endpoint> listen =
      argc == 3 && std::string_view(argv[1]) == "--listen" ? quorvan::ParseSocketAddress(argv[2]) : std::nullopt;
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

  boost::asio::io_context io;
  boost::asio::signal_set signals(io, SIGINT, SIGTERM);
  signals.async_wait([](const boost::system::error_code&, int) {});
  io.run();
  (*server)->Stop();
  return 0;
}
