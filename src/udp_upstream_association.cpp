/*
 * Sets up a UDP association at an upstream SOCKS5 server. AssociateWithUpstream connects a TCP
 * control stream, binds a local UDP socket, runs the handshake in RequestAssociation, resolves the
 * relay address from the reply and connects the UDP socket to it. A failed step ends the sequence
 * with its error code.
 */
#include "udp_upstream_association.h"

#include <span>
#include <string>

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/buffer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/asio/write.hpp>

#include "socks5/client_messages.h"
#include "socks5/message_buffer.h"
#include "socks5/stream_io.h"
#include "udp_relay_error.h"

namespace quorvan {
namespace {

namespace asio = boost::asio;
using boost::system::error_code;
using boost::system::result;
using tcp = asio::ip::tcp;
using udp = asio::ip::udp;

// Completion errors arrive as the first tuple element instead of as exceptions, so callers can
// unpack and return them.
constexpr auto kAsTuple = asio::as_tuple(asio::use_awaitable);

asio::ip::address UnspecifiedAddress(const udp& family) {
  if (family == udp::v6()) return asio::ip::address_v6::any();
  return asio::ip::address_v4::any();
}

// The stream buffers writes, so without the flush a message could stay in memory while the caller
// waits for its answer.
asio::awaitable<error_code> WriteAndFlush(UpstreamStream& stream, std::span<const std::uint8_t> bytes) {
  auto [write_error, written] = co_await asio::async_write(stream, asio::buffer(bytes.data(), bytes.size()), kAsTuple);
  if (write_error) co_return write_error;
  auto [flush_error, flushed] = co_await stream.async_flush(kAsTuple);
  co_return flush_error;
}

// Greeting with NO AUTHENTICATION REQUIRED only, then UDP ASSOCIATE naming the
// unspecified address and port 0: datagrams may come from any port of ours.
asio::awaitable<result<socks5::Reply>> RequestAssociation(UpstreamStream& stream, const udp& family) {
  socks5::MessageBuffer buffer;
  if (error_code error = co_await WriteAndFlush(stream, socks5::EncodeNoAuthGreeting())) co_return error;
  // Starts as a refusal, so only a method stored by the parser can pass the check below.
  std::uint8_t method = socks5::kMethodNoAcceptable;
  auto selection = co_await socks5::ReadMessage(
      stream, buffer, [&](std::span<const std::uint8_t> bytes) { return socks5::ParseMethodSelection(bytes, method); });
  if (!selection) co_return selection.error();
  // Only one method was offered; after another choice the server would not expect the request that
  // follows.
  if (method != socks5::kMethodNoAuth) co_return socks5::Error::method_not_accepted;

  auto request = socks5::EncodeRequest(socks5::Command::UdpAssociate, tcp::endpoint(UnspecifiedAddress(family), 0));
  if (!request) co_return request.error();
  if (error_code error = co_await WriteAndFlush(stream, request->Span())) co_return error;
  socks5::Reply reply;
  auto parsed = co_await socks5::ReadMessage(
      stream, buffer, [&](std::span<const std::uint8_t> bytes) { return socks5::ParseReply(bytes, reply); });
  if (!parsed) co_return parsed.error();
  // A well-formed reply can still carry a refusal, so the bound address counts only past this
  // check.
  if (error_code error = socks5::ReplyError(reply.code)) co_return error;
  co_return reply;
}

// A domain BND goes through the system resolver; its first address is taken.
asio::awaitable<result<udp::endpoint>> ResolveRelay(const TargetAddress& bound) {
  if (!bound.IsDomain()) co_return udp::endpoint(bound.Endpoint().address(), bound.Endpoint().port());
  udp::resolver resolver{co_await asio::this_coro::executor};
  auto [error, results] =
      co_await resolver.async_resolve(bound.Domain().host, std::to_string(bound.Domain().port), kAsTuple);
  if (error) co_return error;
  // begin() must not be dereferenced on an empty range.
  if (results.empty()) co_return UdpRelayError::invalid_address;
  co_return results.begin()->endpoint();
}

}  // namespace

asio::awaitable<result<UpstreamAssociation>> AssociateWithUpstream(const tcp::endpoint& server, const udp& family) {
  auto executor = co_await asio::this_coro::executor;
  // Owns both sockets from here on, so an early return closes whatever was opened.
  UpstreamAssociation association{
      std::make_unique<UpstreamStream>(executor, kUpstreamBufferSize, kUpstreamBufferSize), udp::socket{executor}};
  auto [connect_error] = co_await association.control->next_layer().async_connect(server, kAsTuple);
  if (connect_error) co_return connect_error;

  error_code error;
  // Port 0 lets the system pick a free port. Binding before the handshake means a local failure
  // ends the call before the server is asked for an association.
  association.relay_socket.open(family, error);
  if (!error) association.relay_socket.bind(udp::endpoint(UnspecifiedAddress(family), 0), error);
  if (error) co_return error;

  auto reply = co_await RequestAssociation(*association.control, family);
  if (!reply) co_return reply.error();
  auto relay = co_await ResolveRelay(reply->bound);
  if (!relay) co_return relay.error();
  // Connecting a UDP socket sends nothing; it fixes the peer, so the system drops datagrams from
  // other sources.
  auto [relay_connect_error] = co_await association.relay_socket.async_connect(*relay, kAsTuple);
  if (relay_connect_error) co_return relay_connect_error;
  // The control stream goes along because a SOCKS5 UDP association ends when its TCP connection
  // closes.
  co_return association;
}

}  // namespace quorvan
