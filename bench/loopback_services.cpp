/*
 * Hosts the loopback destinations on one io_context run by a small pool of threads. Each TCP
 * service gets a listener coroutine that spawns one serving coroutine per accepted connection,
 * while the UDP echo is a single coroutine on its own socket. The constructor binds everything
 * before any thread starts, and the destructor stops the context before joining.
 */
#include "loopback_services.h"

#include <exception>

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/strand.hpp>
#include <boost/asio/use_awaitable.hpp>

#include "http_origin.h"
#include "tcp_destination.h"
#include "udp_echo.h"

namespace zeq::bench {
namespace {

namespace asio = boost::asio;
using tcp = asio::ip::tcp;
using udp = asio::ip::udp;

// Enough that the destinations never pace the proxies.
constexpr unsigned kServiceThreads = 4;

void IgnoreException(const std::exception_ptr&) {}

template <typename Serve>
asio::awaitable<void> AcceptEach(tcp::acceptor acceptor, Serve serve) {
  for (;;) {
    // A strand per connection: the context runs on several threads.
    auto [ec, socket] = co_await acceptor.async_accept(
        asio::any_io_executor(asio::make_strand(acceptor.get_executor())), asio::as_tuple(asio::use_awaitable));
    if (ec == asio::error::operation_aborted) co_return;
    // Any other accept error costs one connection at most; the listener carries on.
    if (ec) continue;
    auto executor = socket.get_executor();
    asio::co_spawn(executor, serve(std::move(socket)), IgnoreException);
  }
}

template <typename Serve>
tcp::endpoint Listen(asio::io_context& io, Serve serve) {
  tcp::acceptor acceptor(io, {asio::ip::address_v4::loopback(), 0});
  // Port 0 lets the system choose, so the real port is read here, before the acceptor is moved
  // into the coroutine.
  const auto endpoint = acceptor.local_endpoint();
  asio::co_spawn(io, AcceptEach(std::move(acceptor), serve), IgnoreException);
  return endpoint;
}

}  // namespace

LoopbackServices::LoopbackServices() {
  tcp_destination_ = Listen(io_, ServeTcpDestination);
  http_origin_ = Listen(io_, ServeHttpOrigin);
  udp::socket echo(io_, {asio::ip::address_v4::loopback(), 0});
  udp_echo_ = echo.local_endpoint();
  asio::co_spawn(io_, EchoDatagrams(std::move(echo)), IgnoreException);
  // Started last: run() returns at once on a context without work, and by now the coroutines are
  // queued and the endpoints are set.
  for (unsigned i = 0; i < kServiceThreads; ++i) threads_.emplace_back([this] { io_.run(); });
}

LoopbackServices::~LoopbackServices() {
  // The accept loops never run out of work, so without the stop run() would not return and the
  // joins would hang.
  io_.stop();
  for (auto& thread : threads_) thread.join();
}

}  // namespace zeq::bench
