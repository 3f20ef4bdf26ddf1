/*
 * Opens connections along a route and returns a socket on which payload can follow at once. A
 * route without a proxy connects straight to the destination; the others connect to the proxy and
 * run their handshakes on that same socket. OpenEchoedTunnel builds on OpenTunnel and adds a
 * one-byte exchange.
 */
#include "tunnel_route.h"

#include <array>
#include <cstdint>

#include <fmt/format.h>

#include "bench_error.h"
#include "destination_protocol.h"
#include "http_client.h"
#include "socks5_client.h"

namespace zeq::bench {

namespace socks5 = quorvan::socks5;

namespace {

// Socks5Request returns a refusal as an ordinary reply, so the reply code is turned into an
// exception here.
void Socks5Connect(ClientSocket& socket, const boost::asio::ip::tcp::endpoint& destination) {
  const auto reply = Socks5Request(socket, socks5::Command::Connect, quorvan::TargetAddress(destination));
  if (const auto error = socks5::ReplyError(reply.code))
    throw BenchError(fmt::format("SOCKS5 CONNECT: {}", error.message()));
}

}  // namespace

ClientSocket OpenTunnel(const TunnelRoute& route, const boost::asio::ip::tcp::endpoint& destination) {
  if (route.protocol == TunnelProtocol::None) return ClientSocket::Connect(destination);
  auto socket = ClientSocket::Connect(route.proxy);
  switch (route.protocol) {
    case TunnelProtocol::HttpConnect: HttpConnect(socket, destination); break;
    case TunnelProtocol::Socks5Twice:
      // The proxy's first connection leads back to itself; its second one
      // reaches the destination.
      Socks5Connect(socket, route.proxy);
      Socks5Connect(socket, destination);
      break;
    // None has already returned above, which leaves the single SOCKS5 hop.
    default: Socks5Connect(socket, destination); break;
  }
  return socket;
}

ClientSocket OpenEchoedTunnel(const TunnelRoute& route, const boost::asio::ip::tcp::endpoint& destination) {
  auto socket = OpenTunnel(route, destination);
  // The mode byte doubles as the probe, since the echo mode sends it back first.
  const std::array<std::uint8_t, 1> mode{kEchoMode};
  socket.SendAll(mode);
  std::array<std::uint8_t, 1> echoed{};
  socket.ReceiveExactly(echoed);
  if (echoed != mode) throw BenchError(fmt::format("{}: echo returned {:#04x}", route.name, echoed[0]));
  return socket;
}

}  // namespace zeq::bench
