// What both fronts do with their listener: bind it, announce the bound
// address, then accept until the quit signal.
#pragma once

#include <string_view>
#include <utility>

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/awaitable.hpp>
#include <boost/asio/error.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/system/error_code.hpp>

#include "base/error_text.h"
#include "base/exception_error.h"
#include "base/log.h"
#include "base/quit_signal.h"
#include "base/side_by_side.h"
#include "base/target_address.h"
#include "base/traffic_counters.h"
#include "listen/accept_error.h"
#include "listen/connection_pool.h"
#include "listen/front_context.h"
#include "listen/listener.h"

namespace quorvan {
namespace accept_loop_detail {

// One receive for the whole front, never cancelled per connection: a
// cancelled receive leaves this channel (Boost 1.81) refusing messages until
// the next receive starts, so a stop arriving in that gap would be lost or
// left waiting. A message and a closed channel both mean quit.
inline boost::asio::awaitable<boost::system::error_code> WaitForQuit(QuitReceiver& quit) {
  co_await quit.Channel().async_receive(boost::asio::as_tuple(boost::asio::use_awaitable));
  co_return boost::system::error_code{};
}

// Runs until an accept fails with an error of the listening socket itself;
// after a transient one it pauses and goes on. Each socket is placed on the
// pool's least loaded worker, where its task runs too; the placement that
// counts it there goes to on_accept with the socket.
template <typename OnAccept>
boost::asio::awaitable<boost::system::error_code> AcceptConnections(boost::asio::ip::tcp::acceptor& acceptor,
                                                                    ConnectionPool& connections,
                                                                    std::string_view log_target, OnAccept& on_accept) {
  namespace asio = boost::asio;
  AcceptErrorPause pause(log_target);
  for (;;) {
    asio::ip::tcp::endpoint peer;
    ConnectionPool::Worker& worker = connections.LeastLoaded();
    auto [error, socket] = co_await acceptor.async_accept(worker.Executor(), peer, asio::as_tuple(asio::use_awaitable));
    if (error && IsTransientAcceptError(error)) {
      if (!co_await pause.After(error)) co_return boost::asio::error::operation_aborted;
      continue;
    }
    if (error) co_return error;
    // Proxied exchanges are many small writes (a response head, then its
    // body); without this each one may wait for the client's delayed ACK.
    boost::system::error_code ignored;
    socket.set_option(asio::ip::tcp::no_delay(true), ignored);
    worker.Traffic().Add(TrafficCounter::ConnectionsAccepted, 1);
    on_accept(std::move(socket), peer, ConnectionPool::Placement(worker));
  }
}

}  // namespace accept_loop_detail

// Returns success after the quit signal and the accept error otherwise.
// on_accept(socket, peer, placement) is called for every accepted connection;
// its task holds the placement for as long as the connection lives. The quit
// wait and the accepts run side by side; whichever ends first cancels the
// other, and neither is preferred when both are ready.
template <typename OnAccept>
boost::asio::awaitable<boost::system::error_code> AcceptUntilQuit(boost::asio::ip::tcp::acceptor& acceptor,
                                                                  QuitReceiver& quit, ConnectionPool& connections,
                                                                  std::string_view log_target, OnAccept on_accept) {
  const auto end =
      co_await RunSideBySide(accept_loop_detail::WaitForQuit(quit),
                             accept_loop_detail::AcceptConnections(acceptor, connections, log_target, on_accept));
  if (end.first == 0 && !end.a.failure) {
    QUORVAN_LOG(Info, log_target, "quit signal received");
    co_return boost::system::error_code{};
  }
  if (end.b.failure) co_return ErrorFromException(end.b.failure);
  if (end.a.failure) co_return ErrorFromException(end.a.failure);
  co_return end.b.value;
}

// A failed bind or address query ends the front before the announcement; a
// failed bind is recorded with the address.
template <typename OnAccept>
boost::asio::awaitable<boost::system::error_code> ListenAndAcceptUntilQuit(FrontContext& context, AddressReuse reuse,
                                                                           std::string_view log_target,
                                                                           OnAccept on_accept) {
  boost::asio::ip::tcp::acceptor acceptor{co_await boost::asio::this_coro::executor};
  const boost::asio::ip::tcp::endpoint& listen_addr = context.config->listen_addr;
  if (boost::system::error_code error = OpenListener(acceptor, listen_addr, reuse)) {
    QUORVAN_LOG(Error, log_target, "cannot listen on {}: {}", EndpointText(listen_addr), ErrorText(error));
    co_return error;
  }
  boost::system::error_code error;
  const boost::asio::ip::tcp::endpoint bound = acceptor.local_endpoint(error);
  if (error) co_return error;
  context.announce(bound);
  co_return co_await AcceptUntilQuit(acceptor, context.quit, context.connections, log_target, std::move(on_accept));
}

}  // namespace quorvan
