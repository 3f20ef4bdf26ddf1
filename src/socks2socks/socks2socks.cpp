#include "socks2socks/socks2socks.h"

#include <exception>
#include <utility>

#include <boost/asio/deferred.hpp>
#include <boost/asio/steady_timer.hpp>

#include "base/error_text.h"
#include "base/exception_error.h"
#include "base/log.h"
#include "base/side_by_side.h"
#include "base/single_error_category.h"
#include "listen/accept_loop.h"
#include "listen/connection_pool.h"
#include "listen/front_context.h"
#include "socks2socks/socks_connect.h"
#include "socks2socks/socks_server_connection.h"
#include "socks2socks/udp_associate.h"

namespace quorvan {
namespace {

namespace asio = boost::asio;
using boost::system::error_code;
using tcp = asio::ip::tcp;

asio::awaitable<error_code> RefuseCommand(SocksServerConnection& connection) {
  const auto refusal = socks5::ReplyCode::CommandNotSupported;
  if (error_code error = co_await connection.Reply(refusal, socks5::UnspecifiedBoundAddress())) co_return error;
  co_return connection.ShutdownSend();
}

asio::awaitable<boost::system::result<socks5::Request>> GreetAndReadRequest(
    SocksServerConnection& connection, const std::optional<LocalCredentials>& credentials) {
  if (error_code error = co_await connection.Negotiate(credentials)) co_return error;
  co_return co_await connection.ReadRequest();
}

// One Error record with the failure's own text.
void RecordClientFailure(const error_code& error) {
  if (error) QUORVAN_LOG(Error, log::kSocksTarget, "{}", ErrorText(error));
}

error_code RequestTimedOutError() {
  static const SingleErrorCategory category{"quorvan.socks_request_timeout",
                                            "timed out waiting for the client's SOCKS5 greeting and request",
                                            boost::system::errc::timed_out};
  return category.Error();
}

}  // namespace

std::shared_ptr<const SocksFrontSettings> SocksFrontSettingsOf(const FrontContext& context) {
  return std::make_shared<const SocksFrontSettings>(SocksFrontSettings{UpstreamServerOf(*context.config),
                                                                       context.access_rules, context.config->deadlines,
                                                                       LocalCredentialsOf(*context.config)});
}

asio::awaitable<error_code> RunSocksFront(FrontContext context) {
  auto settings = SocksFrontSettingsOf(context);
  co_return co_await ListenAndAcceptUntilQuit(
      context, AddressReuse::On, log::kSocksTarget,
      [&settings](tcp::socket client, const tcp::endpoint&, ConnectionPool::Placement placement) {
        auto connection_executor = client.get_executor();
        SpawnConnectionTask(connection_executor, SocksClientTask(std::move(client), settings), std::move(placement));
      });
}

asio::awaitable<void> SocksClientTask(tcp::socket client, std::shared_ptr<const SocksFrontSettings> settings,
                                      std::vector<std::uint8_t> already_read) {
  error_code error;
  try {
    error = co_await HandleSocksClient(std::move(client), *settings, std::move(already_read));
  } catch (...) {
    error = ErrorFromException(std::current_exception());
  }
  RecordClientFailure(error);
}

asio::awaitable<error_code> HandleSocksClient(tcp::socket client, const SocksFrontSettings& settings,
                                              std::vector<std::uint8_t> already_read) {
  // Exchanged, so that the copy the connection took is all that stays.
  SocksServerConnection connection{std::move(client), std::exchange(already_read, {})};
  asio::steady_timer deadline(connection.Socket().get_executor(), settings.deadlines.socks_request);
  auto request = co_await ResultWithinBound(GreetAndReadRequest(connection, settings.credentials),
                                            deadline.async_wait(asio::deferred));
  if (!request) co_return RequestTimedOutError();
  if (!*request) {
    // The record comes before the refusal it explains.
    RecordClientFailure(request->error());
    co_await connection.SendRefusal();
    co_return error_code{};
  }

  if ((*request)->command == socks5::Command::Connect) {
    co_return co_await HandleConnect(connection, (*request)->destination, settings.server, *settings.access_rules,
                                     settings.deadlines);
  }
  if ((*request)->command == socks5::Command::UdpAssociate) {
    co_return co_await HandleUdpAssociate(connection, settings.server, *settings.access_rules, settings.deadlines);
  }
  // BIND is never served.
  co_return co_await RefuseCommand(connection);
}

}  // namespace quorvan
