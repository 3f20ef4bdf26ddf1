// What both fronts do with their listener: bind it, announce the bound
// address, then accept until the quit signal, each turn waiting for the first
// of the quit signal and the next connection, looking at the two in a random
// order.
#pragma once

#include <random>
#include <string_view>
#include <utility>

#include <boost/asio/awaitable.hpp>
#include <boost/asio/bind_executor.hpp>
#include <boost/asio/deferred.hpp>
#include <boost/asio/experimental/parallel_group.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/system/error_code.hpp>

#include "connection_pool.h"
#include "front.h"
#include "listener.h"
#include "log.h"
#include "quit_signal.h"

namespace quorvan {

// Returns success after the quit signal and the accept error otherwise.
// on_accept(socket, peer) is called for every accepted connection; each
// socket is placed on the next executor of the pool, where its task runs too.
template <typename OnAccept>
boost::asio::awaitable<boost::system::error_code> AcceptUntilQuit(boost::asio::ip::tcp::acceptor& acceptor,
                                                                  QuitReceiver& quit, ConnectionPool& connections,
                                                                  std::string_view log_target, OnAccept on_accept) {
  namespace asio = boost::asio;
  const auto loop_executor = co_await asio::this_coro::executor;
  std::minstd_rand coin{std::random_device{}()};
  for (;;) {
    asio::ip::tcp::endpoint peer;
    const auto connection_executor = connections.NextExecutor();
    // Completes here whatever executor the channel was made with.
    auto receive_quit = quit.Channel().async_receive(asio::bind_executor(loop_executor, asio::deferred));
    auto accept = acceptor.async_accept(connection_executor, peer, asio::deferred);
    bool quit_won = false;
    boost::system::error_code accept_error;
    asio::ip::tcp::socket socket{connection_executor};
    if (coin() & 1) {
      auto [order, quit_ec, accept_ec, accepted] =
          co_await asio::experimental::make_parallel_group(std::move(receive_quit), std::move(accept))
              .async_wait(asio::experimental::wait_for_one(), asio::use_awaitable);
      quit_won = order[0] == 0;
      accept_error = accept_ec;
      socket = std::move(accepted);
    } else {
      auto [order, accept_ec, accepted, quit_ec] =
          co_await asio::experimental::make_parallel_group(std::move(accept), std::move(receive_quit))
              .async_wait(asio::experimental::wait_for_one(), asio::use_awaitable);
      quit_won = order[0] == 1;
      accept_error = accept_ec;
      socket = std::move(accepted);
    }
    if (quit_won) {
      QUORVAN_LOG(Info, log_target, "quit signal received");
      co_return boost::system::error_code{};
    }
    if (accept_error) co_return accept_error;
    // Proxied exchanges are many small writes (a response head, then its
    // body); without this each one may wait for the client's delayed ACK.
    boost::system::error_code ignored;
    socket.set_option(asio::ip::tcp::no_delay(true), ignored);
    on_accept(std::move(socket), peer);
  }
}

// A failed bind or address query ends the front before the announcement.
template <typename OnAccept>
boost::asio::awaitable<boost::system::error_code> ListenAndAcceptUntilQuit(FrontContext& context, AddressReuse reuse,
                                                                           std::string_view log_target,
                                                                           OnAccept on_accept) {
  boost::asio::ip::tcp::acceptor acceptor{co_await boost::asio::this_coro::executor};
  if (boost::system::error_code error = OpenListener(acceptor, context.config->listen_addr, reuse)) co_return error;
  boost::system::error_code error;
  const boost::asio::ip::tcp::endpoint bound = acceptor.local_endpoint(error);
  if (error) co_return error;
  context.announce(bound);
  co_return co_await AcceptUntilQuit(acceptor, context.quit, context.connections, log_target, std::move(on_accept));
}

}  // namespace quorvan
