/*
 * Encodes SOCKS5 replies, writes them whole, and turns a failed connect into the code reported for
 * it.
 */
#include "reply_writer.h"

#include <boost/asio/error.hpp>
#include <boost/asio/write.hpp>

#include "base/as_tuple.h"
#include "socks5/server_messages.h"

namespace zeq {

namespace asio = boost::asio;
using quorvan::kAsTuple;
using quorvan::socks5::ReplyCode;

asio::awaitable<boost::system::error_code> SendReply(asio::ip::tcp::socket& client, ReplyCode code,
                                                     const asio::ip::tcp::endpoint& bound) {
  // The encoded reply stays in this coroutine's frame, so the buffer is valid until the write
  // completes. An empty error code tells the caller it was sent.
  const auto reply = quorvan::socks5::EncodeReply(code, bound);
  auto [ec, n] = co_await asio::async_write(client, asio::buffer(reply.data(), reply.size()), kAsTuple);
  co_return ec;
}

ReplyCode ReplyCodeFor(const boost::system::error_code& connect_error) {
  if (connect_error == asio::error::connection_refused) return ReplyCode::ConnectionRefused;
  if (connect_error == asio::error::network_unreachable) return ReplyCode::NetworkUnreachable;
  // SOCKS5 has no codes for failed name lookups or timeouts, so they are reported as an
  // unreachable host.
  if (connect_error == asio::error::host_unreachable || connect_error == asio::error::host_not_found ||
      connect_error == asio::error::host_not_found_try_again || connect_error == asio::error::timed_out)
    return ReplyCode::HostUnreachable;
  return ReplyCode::GeneralFailure;
}

}  // namespace zeq
