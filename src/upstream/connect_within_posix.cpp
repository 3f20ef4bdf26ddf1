// A connect that the kernel completes during the call, as to an upstream on
// loopback, is taken at once: no round through the event loop and no timer.
// Otherwise it goes on in the background until the socket turns writable.
#include "upstream/connect_within.h"

#include <poll.h>
#include <sys/socket.h>

#include <cerrno>
#include <optional>

#include <boost/asio/deferred.hpp>
#include <boost/asio/error.hpp>
#include <boost/asio/steady_timer.hpp>

#include "base/side_by_side.h"
#include "base/timed_out.h"

namespace quorvan {
namespace {

namespace asio = boost::asio;
using boost::system::error_code;
using tcp = asio::ip::tcp;

error_code SystemError(int number) { return {number, asio::error::get_system_category()}; }

// Writable, or failed: either way the connect is over. A readiness report
// alone may be spurious.
bool ConnectOver(tcp::socket& socket) {
  pollfd descriptor{socket.native_handle(), POLLOUT, 0};
  return ::poll(&descriptor, 1, 0) == 1;
}

error_code ConnectResult(tcp::socket& socket) {
  int error = 0;
  socklen_t length = sizeof error;
  if (::getsockopt(socket.native_handle(), SOL_SOCKET, SO_ERROR, &error, &length) != 0) return SystemError(errno);
  return SystemError(error);
}

}  // namespace

asio::awaitable<error_code> ConnectWithin(std::chrono::steady_clock::duration timeout, const tcp::endpoint& server,
                                          tcp::socket& socket) {
  if (::connect(socket.native_handle(), server.data(), static_cast<socklen_t>(server.size())) == 0) {
    co_return error_code{};
  }
  // An interrupted connect goes on in the background, as one in progress.
  if (errno != EINPROGRESS && errno != EINTR) co_return SystemError(errno);
  std::optional<asio::steady_timer> deadline;
  while (!ConnectOver(socket)) {
    if (!deadline) deadline.emplace(socket.get_executor(), timeout);
    auto waited = co_await ResultWithinBound(socket.async_wait(tcp::socket::wait_write, asio::deferred),
                                             deadline->async_wait(asio::deferred));
    if (!waited) co_return TimedOutError();
    if (*waited) co_return *waited;
  }
  co_return ConnectResult(socket);
}

}  // namespace quorvan
