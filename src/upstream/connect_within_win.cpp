// Under IOCP the connect is Asio's: a socket's own connect attempt could
// only be finished by a select-based writability wait.
#include "upstream/connect_within.h"

#include <boost/asio/deferred.hpp>
#include <boost/asio/steady_timer.hpp>

#include "base/side_by_side.h"
#include "base/timed_out.h"

namespace quorvan {

namespace asio = boost::asio;
using boost::system::error_code;
using tcp = asio::ip::tcp;

asio::awaitable<error_code> ConnectWithin(std::chrono::steady_clock::duration timeout, const tcp::endpoint& server,
                                          tcp::socket& socket) {
  asio::steady_timer timer(socket.get_executor(), timeout);
  auto connected =
      co_await ResultWithinBound(socket.async_connect(server, asio::deferred), timer.async_wait(asio::deferred));
  if (!connected) co_return TimedOutError();
  co_return *connected;
}

}  // namespace quorvan
