#include "upstream/upstream_connector.h"

#include <cstdint>
#include <exception>
#include <span>

#include <boost/asio/buffer.hpp>
#include <boost/asio/deferred.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>

#include "base/exception_error.h"
#include "base/side_by_side.h"
#include "base/timed_out.h"
#include "listen/socket_io_now.h"
#include "socks5/message_buffer.h"
#include "socks5/socks5_error.h"
#include "socks5/stream_io.h"
#include "socks5/username_password_client.h"
#include "upstream/connect_within.h"

namespace quorvan {
namespace {

namespace asio = boost::asio;
using boost::system::error_code;
using tcp = asio::ip::tcp;

// Bypasses the read buffer, which has no part in writing. The span is only a view: callers keep
// the encoded bytes in a local until the await is over.
asio::awaitable<error_code> SendHandshake(UpstreamStream& stream, std::span<const std::uint8_t> bytes) {
  return WriteAllNow(stream.next_layer(), bytes);
}

// RFC 1929: any status but X'00' is a refusal, after which the server
// closes the connection.
asio::awaitable<error_code> SendCredentials(UpstreamStream& stream, socks5::MessageBuffer& buffer,
                                            const UpstreamCredentials& credentials) {
  // Credentials that can't be encoded end the handshake here, before a byte of them is sent.
  auto request = socks5::EncodeUsernamePasswordRequest(credentials.username, credentials.password);
  if (!request) co_return request.error();
  if (error_code error = co_await SendHandshake(stream, request->Span())) co_return error;
  // Starts as a refusal, so that only a parsed status of 0 can count as success.
  std::uint8_t status = 0xFF;
  auto parsed = co_await socks5::ReadMessageExact(stream, buffer, [&](std::span<const std::uint8_t> bytes) {
    return socks5::ParseUsernamePasswordStatus(bytes, status);
  });
  if (!parsed) co_return parsed.error();
  if (status != 0) co_return socks5::Error::CredentialsRefused;
  co_return error_code{};
}

// The greeting and the server's choice, answered with the credentials when
// it asks for them.
asio::awaitable<error_code> SelectMethod(UpstreamStream& stream, socks5::MessageBuffer& buffer,
                                         const std::optional<UpstreamCredentials>& credentials) {
  const auto no_auth_greeting = socks5::EncodeNoAuthGreeting();
  const auto credential_greeting = socks5::EncodeUsernamePasswordGreeting();
  const std::span<const std::uint8_t> greeting = credentials ? std::span<const std::uint8_t>(credential_greeting)
                                                             : std::span<const std::uint8_t>(no_auth_greeting);
  if (error_code error = co_await SendHandshake(stream, greeting)) co_return error;
  std::uint8_t method = socks5::kMethodNoAcceptable;
  auto selection = co_await socks5::ReadMessageExact(
      stream, buffer, [&](std::span<const std::uint8_t> bytes) { return socks5::ParseMethodSelection(bytes, method); });
  if (!selection) co_return selection.error();
  if (method == socks5::kMethodNoAuth) co_return error_code{};
  if (method == socks5::kMethodUsernamePassword && credentials) {
    co_return co_await SendCredentials(stream, buffer, *credentials);
  }
  // Offered no authentication alone, a server that takes nothing (or picks
  // username/password all the same) wants the credentials it was not given.
  if (!credentials && (method == socks5::kMethodNoAcceptable || method == socks5::kMethodUsernamePassword)) {
    co_return socks5::Error::CredentialsRequired;
  }
  co_return socks5::Error::MethodNotAccepted;
}

// Room for the largest greeting, request and reply of the handshake.
constexpr std::size_t kHandshakeBufferSize = 1024;

asio::awaitable<boost::system::result<NegotiatedUpstream>> ConnectAndNegotiate(const UpstreamDeadlines& deadlines,
                                                                               const UpstreamServer& server,
                                                                               socks5::Command command,
                                                                               const TargetAddress& destination,
                                                                               std::size_t buffer_size) {
  auto executor = co_await asio::this_coro::executor;
  auto stream = std::make_unique<UpstreamStream>(executor, buffer_size);
  // Non-blocking from the start, so that the handshake can write at once and
  // Asio needs no mode change of its own for the connect.
  tcp::socket& socket = stream->next_layer();
  error_code open_error;
  socket.open(server.endpoint.protocol(), open_error);
  if (!open_error) open_error = MakeNonBlocking(socket);
  if (open_error) co_return open_error;
  if (error_code error = co_await ConnectWithin(deadlines.connect, server.endpoint, socket)) co_return error;
  asio::steady_timer deadline(executor, deadlines.negotiation);
  auto reply = co_await ResultWithinBound(NegotiateWithUpstream(*stream, command, destination, server.credentials),
                                          deadline.async_wait(asio::deferred));
  if (!reply) co_return TimedOutError();
  if (!*reply) co_return reply->error();
  co_return NegotiatedUpstream{std::move(stream), **reply};
}

}  // namespace

// The steps are strictly ordered: the request goes out only after the method, with any
// credentials, is accepted. One buffer serves all the reads in turn.
asio::awaitable<boost::system::result<socks5::Reply>> NegotiateWithUpstream(
    UpstreamStream& stream, socks5::Command command, const TargetAddress& destination,
    const std::optional<UpstreamCredentials>& credentials) {
  // Exact reads: what the server sends behind its reply stays in the stream.
  socks5::MessageBuffer buffer;
  if (error_code error = co_await SelectMethod(stream, buffer, credentials)) co_return error;

  auto request = socks5::EncodeRequest(command, destination);
  if (!request) co_return request.error();
  if (error_code error = co_await SendHandshake(stream, request->Span())) co_return error;
  socks5::Reply reply;
  auto parsed = co_await socks5::ReadMessageExact(
      stream, buffer, [&](std::span<const std::uint8_t> bytes) { return socks5::ParseReply(bytes, reply); });
  if (!parsed) co_return parsed.error();
  // A well-formed reply can still carry a failure code. It becomes an error here, so a returned
  // reply is one that ReplyError let pass.
  if (error_code error = socks5::ReplyError(reply.code)) co_return error;
  co_return reply;
}

asio::awaitable<boost::system::result<NegotiatedUpstream>> OpenUpstream(UpstreamDeadlines deadlines,
                                                                        UpstreamServer server, socks5::Command command,
                                                                        TargetAddress destination) {
  try {
    co_return co_await ConnectAndNegotiate(deadlines, server, command, destination, kUpstreamBufferSize);
  } catch (...) {
    co_return ErrorFromException(std::current_exception());
  }
}

asio::awaitable<boost::system::result<std::unique_ptr<UpstreamStream>>> ConnectThroughUpstream(
    UpstreamDeadlines deadlines, UpstreamServer server, TargetAddress destination) {
  auto opened = co_await OpenUpstream(deadlines, std::move(server), socks5::Command::Connect, std::move(destination));
  if (!opened) co_return opened.error();
  co_return std::move(opened->stream);
}

UpstreamTunnel ReleaseAsTunnel(UpstreamStream& stream, std::span<const std::uint8_t> already_read) {
  std::vector<std::uint8_t> early_bytes(already_read.begin(), already_read.end());
  const std::size_t buffered = stream.in_avail();
  early_bytes.resize(already_read.size() + buffered);
  // peek() on an empty read buffer would block on the socket.
  if (buffered > 0) stream.peek(asio::buffer(early_bytes.data() + already_read.size(), buffered));
  return UpstreamTunnel{std::move(stream.next_layer()), std::move(early_bytes)};
}

asio::awaitable<boost::system::result<UpstreamTunnel>> ConnectTunnelThroughUpstream(UpstreamDeadlines deadlines,
                                                                                    UpstreamServer server,
                                                                                    TargetAddress destination) {
  try {
    auto opened =
        co_await ConnectAndNegotiate(deadlines, server, socks5::Command::Connect, destination, kHandshakeBufferSize);
    if (!opened) co_return opened.error();
    co_return ReleaseAsTunnel(*opened->stream);
  } catch (...) {
    co_return ErrorFromException(std::current_exception());
  }
}

}  // namespace quorvan
