#include "relay/watched_write.h"

#include <sys/socket.h>

#include <cerrno>
#include <exception>
#include <utility>
#include <vector>

#include <boost/asio/buffer.hpp>

#include "base/as_tuple.h"
#include "base/exception_error.h"
#include "base/side_by_side.h"
#include "listen/socket_io_now.h"

namespace quorvan {
namespace {

namespace asio = boost::asio;
using boost::system::error_code;
using tcp = asio::ip::tcp;

// How a watch of the source ended: `error` is empty when the source closed
// both ways without a failure, which leaves the write to finish.
struct SourceWatch {
  error_code error;
};

// epoll reports a reset (EPOLLERR) and a closed socket (EPOLLHUP) to an error
// wait; SO_ERROR tells the two apart.
asio::awaitable<SourceWatch> WatchForFailure(tcp::socket& source) {
  auto [wait_error] = co_await source.async_wait(tcp::socket::wait_error, kAsTuple);
  if (wait_error) co_return SourceWatch{wait_error};
  int pending = 0;
  socklen_t size = sizeof pending;
  if (::getsockopt(source.native_handle(), SOL_SOCKET, SO_ERROR, &pending, &size) != 0) pending = errno;
  co_return SourceWatch{error_code(pending, boost::system::system_category())};
}

// The write's end ends the watch; the watch ends the write only for a failure.
struct EndWriteOnFailure {
  asio::cancellation_type_t operator()(const std::exception_ptr& /*exception*/, const error_code& /*write*/) const {
    return asio::cancellation_type::all;
  }
  asio::cancellation_type_t operator()(const std::exception_ptr& exception, const SourceWatch& watch) const {
    return (exception || watch.error) ? asio::cancellation_type::all : asio::cancellation_type::none;
  }
};

}  // namespace

asio::awaitable<WatchedWriteEnd> WaitToWriteUnlessSourceFails(tcp::socket& sink, tcp::socket& source,
                                                              std::vector<asio::const_buffer> rest) {
  const auto end =
      co_await RunSideBySide(WriteAllNow(sink, std::move(rest)), WatchForFailure(source), EndWriteOnFailure{});
  const bool source_failed = end.first == 1 && !end.b.failure && end.b.value.error;
  if (source_failed) co_return WatchedWriteEnd{end.b.value.error, true};
  co_return WatchedWriteEnd{ErrorOf(end.a)};
}

}  // namespace quorvan
