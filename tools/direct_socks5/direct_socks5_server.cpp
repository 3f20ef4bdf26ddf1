#include "direct_socks5_server.h"

#include <algorithm>
#include <chrono>
#include <exception>
#include <memory>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/steady_timer.hpp>

#include "base/as_tuple.h"
#include "direct_client.h"

namespace zeq {
namespace {

namespace asio = boost::asio;
using quorvan::kAsTuple;
using tcp = asio::ip::tcp;

void IgnoreException(const std::exception_ptr&) {}

using Contexts = std::vector<std::unique_ptr<asio::io_context>>;

// Connections go to the contexts in turn.
asio::awaitable<void> AcceptClients(const Contexts& contexts, tcp::acceptor acceptor,
                                    const DirectCredentials* credentials) {
  asio::steady_timer pause(acceptor.get_executor());
  for (std::size_t next = 0;; next = (next + 1) % contexts.size()) {
    auto [ec, client] = co_await acceptor.async_accept(contexts[next]->get_executor(), kAsTuple);
    if (ec == asio::error::operation_aborted) co_return;
    // Out of descriptors and the like: the listener itself is fine, so wait
    // a little for connections to end instead of spinning.
    if (ec) {
      pause.expires_after(std::chrono::milliseconds(50));
      co_await pause.async_wait(kAsTuple);
      continue;
    }
    auto executor = client.get_executor();
    asio::co_spawn(executor, ServeDirectClient(std::move(client), credentials), IgnoreException);
  }
}

unsigned ThreadCount() { return std::clamp(std::thread::hardware_concurrency(), 1u, 4u); }

// A context sets up its reactor and its resolver thread on first use. Doing
// both now, on every context, gives the server all its threads and
// descriptors from Start() to Stop(), however connections spread later.
void PrepareContext(asio::io_context& context) {
  const asio::steady_timer uses_the_reactor(context);
  auto resolver = std::make_shared<tcp::resolver>(context);
  resolver->async_resolve("127.0.0.1", "0", tcp::resolver::numeric_host | tcp::resolver::numeric_service,
                          [resolver](const boost::system::error_code&, const tcp::resolver::results_type&) {});
}

}  // namespace

boost::system::result<std::unique_ptr<DirectSocks5Server>> DirectSocks5Server::Start(
    const tcp::endpoint& listen, std::optional<DirectCredentials> credentials) {
  std::unique_ptr<DirectSocks5Server> server(new DirectSocks5Server());
  server->credentials_ = std::move(credentials);
  for (unsigned i = 0; i < ThreadCount(); ++i) server->contexts_.push_back(std::make_unique<asio::io_context>(1));
  tcp::acceptor acceptor(*server->contexts_.front());
  boost::system::error_code ec;
  acceptor.open(listen.protocol(), ec);
  if (!ec) acceptor.bind(listen, ec);
  if (!ec) acceptor.listen(asio::socket_base::max_listen_connections, ec);
  if (!ec) server->endpoint_ = acceptor.local_endpoint(ec);
  if (ec) return ec;
  asio::co_spawn(
      *server->contexts_.front(),
      AcceptClients(server->contexts_, std::move(acceptor), server->credentials_ ? &*server->credentials_ : nullptr),
      IgnoreException);
  for (auto& context : server->contexts_) {
    PrepareContext(*context);
    // Keeps an idle context running until Stop().
    server->threads_.emplace_back([io = context.get()] {
      auto work = asio::make_work_guard(*io);
      io->run();
    });
  }
  return server;
}

DirectSocks5Server::~DirectSocks5Server() { Stop(); }

void DirectSocks5Server::Stop() {
  if (contexts_.empty()) return;
  for (auto& context : contexts_) context->stop();
  for (auto& thread : threads_) thread.join();
  threads_.clear();
  // Destroying a context destroys its pending coroutines, which close their
  // sockets. The acceptor's context goes first: its pending accept holds a
  // socket of another context.
  for (auto& context : contexts_) context.reset();
  contexts_.clear();
}

}  // namespace zeq
