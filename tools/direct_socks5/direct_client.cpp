/*
 * Serves one accepted SOCKS5 connection as a single coroutine: method negotiation, an optional
 * password check, one request, then a relay or a UDP association. Serve drives these steps in
 * protocol order and returns at the first one that fails. Network errors travel as values between
 * the functions, and exceptions stop at ServeDirectClient, whose end closes the client socket.
 */
#include "direct_client.h"

#include <optional>
#include <string>

#include <boost/asio/connect.hpp>
#include <boost/asio/write.hpp>
#include <boost/system/result.hpp>

#include "base/as_tuple.h"
#include "relay/relay.h"
#include "reply_writer.h"
#include "socks5/message_buffer.h"
#include "socks5/server_messages.h"
#include "socks5/stream_io.h"
#include "udp_association.h"

namespace zeq {
namespace {

namespace asio = boost::asio;
namespace socks5 = quorvan::socks5;
using boost::system::error_code;
using tcp = asio::ip::tcp;
using quorvan::kAsTuple;
using quorvan::TargetAddress;

asio::awaitable<boost::system::result<tcp::socket>> ConnectToDestination(const TargetAddress& destination) {
  auto executor = co_await asio::this_coro::executor;
  // The new socket shares the coroutine's executor, so its completions run where the client's do
  // and need no locking.
  tcp::socket socket(executor);
  if (!destination.IsDomain()) {
    auto [ec] = co_await socket.async_connect(destination.Endpoint(), kAsTuple);
    if (ec) co_return ec;
    co_return std::move(socket);
  }
  tcp::resolver resolver(executor);
  const auto& domain = destination.Domain();
  auto [resolve_error, endpoints] = co_await resolver.async_resolve(domain.host, std::to_string(domain.port), kAsTuple);
  if (resolve_error) co_return resolve_error;
  // A name may resolve to several addresses; they are tried in turn until one connects, and an
  // error comes back only if none does.
  auto [connect_error, connected] = co_await asio::async_connect(socket, endpoints, kAsTuple);
  if (connect_error) co_return connect_error;
  co_return std::move(socket);
}

// The span points into the message buffer in Serve, which stays alive because Serve awaits this
// call.
asio::awaitable<void> ServeConnect(tcp::socket& client, const TargetAddress& destination,
                                   std::span<const std::uint8_t> sent_behind_request) {
  auto upstream = co_await ConnectToDestination(destination);
  if (!upstream) {
    co_await SendReply(client, ReplyCodeFor(upstream.error()), socks5::UnspecifiedBoundAddress());
    co_return;
  }
  error_code ignored;
  // If the address cannot be read, this yields a default endpoint and the client still gets its
  // success reply.
  const auto bound = upstream->local_endpoint(ignored);
  // The reply must be sent before relaying starts, or upstream bytes could reach the client ahead
  // of it. A true result means it could not be sent.
  if (co_await SendReply(client, socks5::ReplyCode::Succeeded, bound)) co_return;
  co_await quorvan::RelayBothWays(client, *upstream, sent_behind_request);
}

// The requests that RFC 1928 answers with a reply code; anything else
// malformed just closes the connection.
std::optional<socks5::ReplyCode> RefusalFor(const error_code& request_error) {
  if (request_error == socks5::Error::UnknownCommand) return socks5::ReplyCode::CommandNotSupported;
  if (request_error == socks5::Error::UnknownAddressType) return socks5::ReplyCode::AddressTypeNotSupported;
  return std::nullopt;
}

asio::awaitable<void> Serve(tcp::socket& client, const DirectCredentials* credentials) {
  // One buffer serves all the reads, because a client may send several messages at once and bytes
  // read past one belong to the next.
  socks5::MessageBuffer buffer;
  socks5::Greeting greeting;
  if (!co_await socks5::ReadMessage(client, buffer, [&](auto bytes) { return socks5::ParseGreeting(bytes, greeting); }))
    co_return;
  // Exactly one method will do: with credentials set, a client offering only no authentication is
  // turned away.
  const std::uint8_t required = credentials ? socks5::kMethodUsernamePassword : socks5::kMethodNoAuth;
  const bool acceptable = greeting.Offers(required);
  const auto selection = socks5::EncodeMethodSelection(acceptable ? required : socks5::kMethodNoAcceptable);
  auto [selection_error, n] = co_await asio::async_write(client, asio::buffer(selection), kAsTuple);
  // A client without the required method is still sent the refusal before the connection ends.
  if (selection_error || !acceptable) co_return;
  if (credentials && !co_await CheckUsernamePassword(client, buffer, *credentials)) co_return;

  socks5::Request request;
  auto parsed =
      co_await socks5::ReadMessage(client, buffer, [&](auto bytes) { return socks5::ParseRequest(bytes, request); });
  if (!parsed) {
    if (const auto refusal = RefusalFor(parsed.error())) {
      co_await SendReply(client, *refusal, socks5::UnspecifiedBoundAddress());
    }
    co_return;
  }
  switch (request.command) {
    // Whatever the client sent right behind its request is already in the buffer, so the relay has
    // to forward it first.
    case socks5::Command::Connect: co_await ServeConnect(client, request.destination, buffer.Remaining()); break;
    case socks5::Command::UdpAssociate: co_await ServeUdpAssociate(client); break;
    // BIND parses as a known command, so RefusalFor never sees it and the refusal is sent here.
    case socks5::Command::Bind:
      if (!co_await SendReply(client, socks5::ReplyCode::CommandNotSupported, socks5::UnspecifiedBoundAddress())) {
        error_code ignored;
        client.shutdown(tcp::socket::shutdown_send, ignored);
      }
      break;
  }
}

}  // namespace

// Taking the socket by value keeps it in this coroutine's frame, so the references passed down
// stay valid until the end.
asio::awaitable<void> ServeDirectClient(tcp::socket client, const DirectCredentials* credentials) {
  try {
    co_await Serve(client, credentials);
  } catch (...) {
    // A failed connection ends alone; the server goes on.
  }
}

}  // namespace zeq
