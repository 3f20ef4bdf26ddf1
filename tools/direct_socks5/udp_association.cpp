/*
 * Relays UDP datagrams for one SOCKS5 client for as long as its TCP control connection lasts. Two
 * sockets are bound, one facing the client and one facing the destinations, and the reply naming
 * the client-side port goes out before any relaying. Three coroutines then run side by side over
 * one shared Association: one strips headers and forwards, one adds headers and returns answers,
 * and one watches the control connection. The forwarding loop records the client's UDP endpoint,
 * which the answering loop needs before it can deliver anything.
 */
#include "udp_association.h"

#include <array>
#include <memory>
#include <optional>
#include <string>

#include <boost/asio/experimental/awaitable_operators.hpp>
#include <boost/asio/ip/udp.hpp>
#include <boost/asio/ip/v6_only.hpp>

#include "base/as_tuple.h"
#include "base/target_address.h"
#include "reply_writer.h"
#include "socks5/server_messages.h"
#include "socks5/udp_header.h"

namespace zeq {
namespace {

namespace asio = boost::asio;
namespace socks5 = quorvan::socks5;
using namespace asio::experimental::awaitable_operators;
using boost::system::error_code;
using tcp = asio::ip::tcp;
using udp = asio::ip::udp;
using quorvan::kAsTuple;

// Room for the largest datagram, so that nothing is ever truncated.
constexpr std::size_t kDatagramBufferSize = 65536;

// State shared by the two relay loops. Each loop has a receive buffer of its own, so a datagram
// being sent one way is not overwritten by one arriving the other way.
struct Association {
  explicit Association(const asio::any_io_executor& executor)
      : client_side(executor), remote_side(executor), resolver(executor) {}

  // Compared without a port, because the client's UDP port is not known from its TCP connection.
  asio::ip::address client_ip;
  // Where answers go: the source of the first datagram from the client.
  std::optional<udp::endpoint> client;
  udp::socket client_side;
  // Dual-stack when the system allows it, so that one socket reaches every
  // destination; IPv4 only otherwise.
  udp::socket remote_side;
  udp::resolver resolver;
  std::array<std::uint8_t, kDatagramBufferSize> from_client;
  std::array<std::uint8_t, kDatagramBufferSize> from_remote;
};

// Tries a dual-stack IPv6 socket, then plain IPv4. The error returned is that of the IPv4 attempt
// alone.
error_code OpenRemoteSide(udp::socket& socket) {
  error_code ec;
  socket.open(udp::v6(), ec);
  if (!ec) socket.set_option(asio::ip::v6_only(false), ec);
  if (!ec) socket.bind({udp::v6(), 0}, ec);
  if (!ec) return {};
  // A socket that is already open cannot be opened again, so the IPv6 one must be closed before
  // the fallback. The code left by close is overwritten by the next open.
  socket.close(ec);
  socket.open(udp::v4(), ec);
  if (!ec) socket.bind({udp::v4(), 0}, ec);
  return ec;
}

// The destination as the remote-side socket can send to it, if it can.
std::optional<udp::endpoint> Reachable(const udp::socket& socket, const udp::endpoint& destination) {
  // The family is read from the bound address, so the socket must have been through
  // OpenRemoteSide. An IPv6 socket there is always dual-stack.
  const bool dual_stack = socket.local_endpoint().address().is_v6();
  if (!destination.address().is_v4()) return dual_stack ? std::optional(destination) : std::nullopt;
  if (!dual_stack) return destination;
  // An IPv6 socket can reach an IPv4 host only through the mapped form: a.b.c.d becomes
  // ::ffff:a.b.c.d, with the port unchanged.
  return udp::endpoint(asio::ip::make_address_v6(asio::ip::v4_mapped, destination.address().to_v4()),
                       destination.port());
}

// Undoes the mapping made in Reachable, so that the client sees an answer from an IPv4 host under
// its IPv4 address.
udp::endpoint Unmapped(const udp::endpoint& endpoint) {
  const auto address = endpoint.address();
  if (address.is_v6() && address.to_v6().is_v4_mapped())
    return {asio::ip::make_address_v4(asio::ip::v4_mapped, address.to_v6()), endpoint.port()};
  return endpoint;
}

asio::awaitable<std::optional<udp::endpoint>> ResolveDestination(Association& association,
                                                                 const quorvan::TargetAddress& destination) {
  if (!destination.IsDomain()) {
    const auto& ip = destination.Endpoint();
    co_return Reachable(association.remote_side, udp::endpoint(ip.address(), ip.port()));
  }
  const auto& domain = destination.Domain();
  auto [ec, results] = co_await association.resolver.async_resolve(domain.host, std::to_string(domain.port), kAsTuple);
  if (ec) co_return std::nullopt;
  // Takes the first result the socket's family can send to; on an IPv4-only socket, IPv6 results
  // are passed over.
  for (const auto& entry : results) {
    if (auto reachable = Reachable(association.remote_side, entry.endpoint())) co_return reachable;
  }
  co_return std::nullopt;
}

// Port-unreachable answers to earlier datagrams surface as receive errors on
// some systems (Windows); they concern one destination, not the association.
bool IsIcmpReport(const error_code& ec) {
  return ec == asio::error::connection_refused || ec == asio::error::connection_reset;
}

asio::awaitable<void> RelayFromClient(Association& association) {
  for (;;) {
    udp::endpoint source;
    auto [receive_error, n] =
        co_await association.client_side.async_receive_from(asio::buffer(association.from_client), source, kAsTuple);
    if (IsIcmpReport(receive_error)) continue;
    if (receive_error) co_return;
    if (source.address() != association.client_ip) continue;
    const std::span<const std::uint8_t> datagram(association.from_client.data(), n);
    socks5::UdpHeader header;
    const auto header_size = socks5::ParseUdpHeader(datagram, header);
    if (!header_size || header.fragment != 0) continue;
    // Set once, and before the destination is resolved, so even a datagram that is then dropped
    // fixes where answers go. Later datagrams from another port of the same IP are still
    // forwarded, but answers keep going to the first port.
    if (!association.client) association.client = source;
    const auto destination = co_await ResolveDestination(association, header.destination);
    if (!destination) continue;
    // A view into from_client; it stays valid because the next receive starts only after this send
    // has finished.
    const auto payload = datagram.subspan(*header_size);
    // The send result is discarded: a failure loses one datagram and leaves the association
    // running.
    co_await association.remote_side.async_send_to(asio::buffer(payload.data(), payload.size()), *destination,
                                                   kAsTuple);
  }
}

asio::awaitable<void> RelayToClient(Association& association) {
  std::array<std::uint8_t, socks5::kMaxUdpHeaderSize> header{};
  for (;;) {
    udp::endpoint source;
    auto [receive_error, n] =
        co_await association.remote_side.async_receive_from(asio::buffer(association.from_remote), source, kAsTuple);
    if (IsIcmpReport(receive_error)) continue;
    if (receive_error) co_return;
    // Until a client datagram has been accepted there is nowhere to send this.
    if (!association.client) continue;
    const auto header_size = socks5::EncodeUdpHeader(quorvan::TargetAddress::FromUdp(Unmapped(source)), header);
    if (!header_size) continue;
    // Both buffers go out as one datagram, header first, without copying the payload behind the
    // header.
    const std::array<asio::const_buffer, 2> datagram{asio::buffer(header.data(), *header_size),
                                                     asio::buffer(association.from_remote.data(), n)};
    co_await association.client_side.async_send_to(datagram, *association.client, kAsTuple);
  }
}

// The association lives as long as its control connection.
asio::awaitable<void> DrainControl(tcp::socket& control) {
  // The bytes are thrown away; reading goes on only to notice the end of the stream or an error.
  std::array<std::uint8_t, 512> discard;
  for (;;) {
    auto [ec, n] = co_await control.async_read_some(asio::buffer(discard), kAsTuple);
    if (ec) co_return;
  }
}

}  // namespace

asio::awaitable<void> ServeUdpAssociate(tcp::socket& control) {
  error_code ec;
  const auto local = control.local_endpoint(ec);
  if (ec) co_return;
  const auto peer = control.remote_endpoint(ec);
  if (ec) co_return;

  auto association = std::make_unique<Association>(control.get_executor());
  association->client_ip = peer.address();
  // Following the control connection's family gives datagram sources the same address form as
  // client_ip, so the two compare directly.
  association->client_side.open(local.protocol() == tcp::v4() ? udp::v4() : udp::v6(), ec);
  if (!ec) association->client_side.bind({local.address(), 0}, ec);
  if (!ec) ec = OpenRemoteSide(association->remote_side);
  if (ec) {
    co_await SendReply(control, socks5::ReplyCode::GeneralFailure, socks5::UnspecifiedBoundAddress());
    co_return;
  }
  // The bind asked for port 0, so the port the system chose has to be read back for the reply.
  const auto listen = association->client_side.local_endpoint();
  if (co_await SendReply(control, socks5::ReplyCode::Succeeded, {listen.address(), listen.port()})) co_return;
  // The first loop to finish cancels the others, and the wait ends only when all three are done,
  // so none outlives the Association. A lasting receive error on either UDP socket therefore ends
  // it too.
  co_await (DrainControl(control) || RelayFromClient(*association) || RelayToClient(*association));
}

}  // namespace zeq
