#include "direct_socks5_server.h"

#include <algorithm>
#include <chrono>
#include <exception>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/strand.hpp>

#include "base/as_tuple.h"
#include "direct_client.h"

namespace zeq {
namespace {

namespace asio = boost::asio;
using quorvan::kAsTuple;
using tcp = asio::ip::tcp;

void IgnoreException(const std::exception_ptr&) {}

asio::awaitable<void> AcceptClients(asio::io_context& io, tcp::acceptor acceptor) {
  asio::steady_timer pause(io);
  for (;;) {
    // Each connection gets a strand: its coroutines run on several threads.
    auto [ec, client] = co_await acceptor.async_accept(asio::any_io_executor(asio::make_strand(io)), kAsTuple);
    if (ec == asio::error::operation_aborted) co_return;
    // Out of descriptors and the like: the listener itself is fine, so wait
    // a little for connections to end instead of spinning.
    if (ec) {
      pause.expires_after(std::chrono::milliseconds(50));
      co_await pause.async_wait(kAsTuple);
      continue;
    }
    auto executor = client.get_executor();
    asio::co_spawn(executor, ServeDirectClient(std::move(client)), IgnoreException);
  }
}

unsigned ThreadCount() { return std::clamp(std::thread::hardware_concurrency(), 1u, 4u); }

}  // namespace

boost::system::result<std::unique_ptr<DirectSocks5Server>> DirectSocks5Server::Start(tcp::endpoint listen) {
  std::unique_ptr<DirectSocks5Server> server(new DirectSocks5Server());
  server->io_ = std::make_unique<asio::io_context>();
  tcp::acceptor acceptor(*server->io_);
  boost::system::error_code ec;
  acceptor.open(listen.protocol(), ec);
  if (!ec) acceptor.bind(listen, ec);
  if (!ec) acceptor.listen(asio::socket_base::max_listen_connections, ec);
  if (!ec) server->endpoint_ = acceptor.local_endpoint(ec);
  if (ec) return ec;
  asio::co_spawn(*server->io_, AcceptClients(*server->io_, std::move(acceptor)), IgnoreException);
  for (unsigned i = 0; i < ThreadCount(); ++i) server->threads_.emplace_back([io = server->io_.get()] { io->run(); });
  return server;
}

DirectSocks5Server::~DirectSocks5Server() { Stop(); }

void DirectSocks5Server::Stop() {
  if (!io_) return;
  io_->stop();
  for (auto& thread : threads_) thread.join();
  threads_.clear();
  // Destroying the context destroys the pending coroutines, which close their sockets.
  io_.reset();
}

}  // namespace zeq
