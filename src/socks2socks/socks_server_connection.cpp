#include "socks2socks/socks_server_connection.h"

#include <algorithm>
#include <utility>

#include "base/traffic_counters.h"
#include "listen/socket_io_now.h"
#include "socks5/stream_io.h"
#include "socks5/username_password_server.h"

namespace quorvan {

namespace asio = boost::asio;
using boost::system::error_code;
using tcp = asio::ip::tcp;

SocksServerConnection::SocksServerConnection(tcp::socket client, std::span<const std::uint8_t> already_read)
    : socket_(std::move(client)) {
  std::ranges::copy(already_read, buffer_.PrepareWrite().first(already_read.size()).begin());
  buffer_.Commit(already_read.size());
}

asio::awaitable<error_code> SocksServerConnection::Negotiate(const std::optional<LocalCredentials>& credentials) {
  if (error_code error = MakeNonBlocking(socket_)) co_return error;
  socks5::Greeting greeting;
  auto parsed = co_await socks5::ReadMessage(
      socket_, buffer_, [&](std::span<const std::uint8_t> bytes) { return socks5::ParseGreeting(bytes, greeting); });
  if (!parsed) co_return parsed.error();

  const std::uint8_t offered = credentials ? socks5::kMethodUsernamePassword : socks5::kMethodNoAuth;
  const bool acceptable = greeting.Offers(offered);
  if (!acceptable) {
    if (credentials) Count(TrafficCounter::FailedLocalCredentials);
    const auto refusal = socks5::EncodeMethodSelection(socks5::kMethodNoAcceptable);
    refusal_.assign(refusal.begin(), refusal.end());
    co_return socks5::Error::NoAcceptableMethod;
  }
  if (error_code error = co_await WriteAllNow(socket_, socks5::EncodeMethodSelection(offered))) co_return error;
  if (credentials) co_return co_await Authenticate(*credentials);
  co_return error_code{};
}

asio::awaitable<error_code> SocksServerConnection::Authenticate(const LocalCredentials& credentials) {
  socks5::UsernamePasswordRequest request;
  auto parsed = co_await socks5::ReadMessage(socket_, buffer_, [&](std::span<const std::uint8_t> bytes) {
    return socks5::ParseUsernamePasswordRequest(bytes, request);
  });
  if (!parsed) co_return parsed.error();

  const bool matches = credentials.Match(request.username, request.password);
  const auto reply = socks5::EncodeUsernamePasswordStatus(matches);
  if (!matches) {
    Count(TrafficCounter::FailedLocalCredentials);
    refusal_.assign(reply.begin(), reply.end());
    co_return socks5::Error::AuthenticationFailed;
  }
  co_return co_await WriteAllNow(socket_, reply);
}

asio::awaitable<error_code> SocksServerConnection::SendRefusal() {
  if (refusal_.empty()) co_return error_code{};
  const std::vector<std::uint8_t> refusal = std::exchange(refusal_, {});
  co_return co_await WriteAllNow(socket_, refusal);
}

asio::awaitable<boost::system::result<socks5::Request>> SocksServerConnection::ReadRequest() {
  socks5::Request request;
  auto parsed = co_await socks5::ReadMessage(
      socket_, buffer_, [&](std::span<const std::uint8_t> bytes) { return socks5::ParseRequest(bytes, request); });
  if (!parsed) co_return parsed.error();
  co_return request;
}

asio::awaitable<error_code> SocksServerConnection::Reply(socks5::ReplyCode code, const tcp::endpoint& bound) {
  const socks5::ReplyBytes reply = socks5::EncodeReply(code, bound);
  // Awaited here rather than passed on, because the reply bytes live in this coroutine's frame
  // until the write is done.
  co_return co_await WriteAllNow(socket_, reply);
}

error_code SocksServerConnection::ShutdownSend() {
  error_code error;
  // Ends only the sending direction: the client reads the reply and then end of stream, while the
  // socket stays open for receiving.
  socket_.shutdown(tcp::socket::shutdown_send, error);
  return error;
}

}  // namespace quorvan
