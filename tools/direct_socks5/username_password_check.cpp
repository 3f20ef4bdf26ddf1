/*
 * Runs the password step between method selection and the request, reading through the
 * connection's shared buffer so that a request sent early is kept for the next read.
 */
#include "username_password_check.h"

#include <cstdint>
#include <span>

#include <boost/asio/buffer.hpp>
#include <boost/asio/write.hpp>

#include "base/as_tuple.h"
#include "socks5/stream_io.h"
#include "socks5/username_password_server.h"

namespace zeq {

namespace asio = boost::asio;
namespace socks5 = quorvan::socks5;

asio::awaitable<bool> CheckUsernamePassword(asio::ip::tcp::socket& client, socks5::MessageBuffer& buffer,
                                            const DirectCredentials& expected) {
  socks5::UsernamePasswordRequest request;
  const auto read = co_await socks5::ReadMessage(client, buffer, [&](std::span<const std::uint8_t> bytes) {
    return socks5::ParseUsernamePasswordRequest(bytes, request);
  });
  // A message that cannot be read or parsed gets no status at all.
  if (!read) co_return false;
  const bool accepted = request.username == expected.username && request.password == expected.password;
  const auto status = socks5::EncodeUsernamePasswordStatus(accepted);
  auto [error, written] = co_await asio::async_write(client, asio::buffer(status), quorvan::kAsTuple);
  // A matching pair is not enough: if the status could not be written, the exchange stops here.
  co_return !error && accepted;
}

}  // namespace zeq
