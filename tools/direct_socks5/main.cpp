// zeq-direct-socks5 --listen ADDR [--user NAME --password PASS]: the direct
// SOCKS5 server for manual use, until SIGINT or SIGTERM. ADDR is IPv4:PORT or
// [IPv6]:PORT; with a username and password every client must send them.
#include <csignal>
#include <cstdio>
#include <exception>
#include <optional>
#include <string_view>

#include <fmt/format.h>
#include <boost/asio/io_context.hpp>
#include <boost/asio/signal_set.hpp>

#include "base/target_address.h"
#include "direct_socks5_server.h"

namespace {

struct Options {
  boost::asio::ip::tcp::endpoint listen;
  std::optional<zeq::DirectCredentials> credentials;
};

// Each option once, --user and --password together or not at all.
std::optional<Options> ParseOptions(int argc, char** argv) {
  std::optional<boost::asio::ip::tcp::endpoint> listen;
  std::optional<std::string_view> user;
  std::optional<std::string_view> password;
  for (int i = 1; i + 1 < argc; i += 2) {
    const std::string_view name = argv[i];
    const std::string_view value = argv[i + 1];
    if (name == "--listen" && !listen) {
      listen = quorvan::ParseSocketAddress(value);
      if (!listen) return std::nullopt;
    } else if (name == "--user" && !user) {
      user = value;
    } else if (name == "--password" && !password) {
      password = value;
    } else {
      return std::nullopt;
    }
  }
  if (argc % 2 == 0 || !listen || user.has_value() != password.has_value()) return std::nullopt;
  Options options{*listen, std::nullopt};
  if (user) options.credentials = zeq::DirectCredentials{std::string(*user), std::string(*password)};
  return options;
}

// Serves until SIGINT or SIGTERM.
int Serve(const Options& options) {
  auto server = zeq::DirectSocks5Server::Start(options.listen, options.credentials);
  if (!server) {
    fmt::print(stderr, "zeq-direct-socks5: cannot listen on {}: {}\n", quorvan::EndpointText(options.listen),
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

}  // namespace

int main(int argc, char** argv) {
  const auto options = ParseOptions(argc, argv);
  if (!options) {
    std::fputs(
        "usage: zeq-direct-socks5 --listen ADDR [--user NAME --password PASS]  (ADDR: IPv4:PORT or [IPv6]:PORT)\n",
        stderr);
    return 2;
  }
  try {
    return Serve(*options);
  } catch (const std::exception& error) {
    fmt::print(stderr, "zeq-direct-socks5: {}\n", error.what());
    return 1;
  }
}
