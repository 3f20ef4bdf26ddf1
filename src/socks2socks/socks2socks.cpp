/*
 * Accepts SOCKS5 clients and runs one detached coroutine for each. A client passes through
 * greeting and request under a single deadline, and then its command picks the handler. Errors
 * travel back as return values to the client task, which is the one place here that logs them, so
 * a handler that has already written its own record returns success.
 */
#include "socks2socks/socks2socks.h"

#include <exception>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>

#include "base/accept_loop.h"
#include "base/error_text.h"
#include "base/exception_error.h"
#include "base/front.h"
#include "base/log.h"
#include "base/single_error_category.h"
#include "base/wait_bounds.h"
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

// Joined into one coroutine so that a single timer can bound both steps; a client cannot gain a
// fresh allowance by finishing its greeting.
asio::awaitable<boost::system::result<socks5::Request>> GreetAndReadRequest(SocksServerConnection& connection) {
  if (error_code error = co_await connection.Negotiate()) co_return error;
  co_return co_await connection.ReadRequest();
}

error_code RequestTimedOutError() {
  static const SingleErrorCategory category{"quorvan.socks_request_timeout",
                                            "timed out waiting for the client's SOCKS5 greeting and request",
                                            boost::system::errc::timed_out};
  return category.Error();
}

}  // namespace

asio::awaitable<error_code> RunSocksFront(FrontContext context) {
  const tcp::endpoint server = context.config->server_addr;
  const Deadlines deadlines = context.config->deadlines;
  // The lambda refers to locals of this coroutine, which stay alive because the frame is suspended
  // here until the accept loop ends. Each spawned task gets its own copies.
  co_return co_await ListenAndAcceptUntilQuit(
      context, AddressReuse::On, log::kSocksTarget, [&server, &deadlines](tcp::socket client, const tcp::endpoint&) {
        // Taken before the spawn call, since the order in which arguments are evaluated is
        // unspecified and the socket is moved from in one of them.
        auto connection_executor = client.get_executor();
        asio::co_spawn(connection_executor, SocksClientTask(std::move(client), server, deadlines), asio::detached);
      });
}

asio::awaitable<void> SocksClientTask(tcp::socket client, tcp::endpoint server, Deadlines deadlines) {
  error_code error;
  try {
    error = co_await HandleSocksClient(std::move(client), server, deadlines);
  } catch (...) {
    // The task is spawned detached, so an exception that left it would be discarded without a
    // record.
    error = ErrorFromException(std::current_exception());
  }
  if (error) QUORVAN_LOG(Error, log::kSocksTarget, "{}", ErrorText(error));
}

asio::awaitable<error_code> HandleSocksClient(tcp::socket client, tcp::endpoint server, Deadlines deadlines) {
  SocksServerConnection connection{std::move(client)};
  // Two layers of result: the outer one is empty when the timer finished first, the inner one
  // holds the request or the error that ended the handshake.
  auto request = co_await FirstOf(GreetAndReadRequest(connection), SleepFor(deadlines.socks_request));
  if (!request) co_return RequestTimedOutError();
  if (!*request) co_return request->error();

  if ((*request)->command == socks5::Command::Connect) {
    co_return co_await HandleConnect(connection, (*request)->destination, server, deadlines);
  }
  if ((*request)->command == socks5::Command::UdpAssociate) {
    co_return co_await HandleUdpAssociate(connection, server, deadlines);
  }
  // BIND is never served.
  co_return co_await RefuseCommand(connection);
}

}  // namespace quorvan
