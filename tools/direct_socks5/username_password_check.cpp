#include "username_password_check.h"

#include <array>

#include <boost/asio/buffer.hpp>
#include <boost/asio/write.hpp>

#include "base/as_tuple.h"
#include "socks5/protocol.h"
#include "socks5/socks5_error.h"
#include "socks5/stream_io.h"

namespace zeq {
namespace {

namespace asio = boost::asio;
namespace socks5 = quorvan::socks5;

// LEN TEXT at the start of `bytes`.
boost::system::result<std::size_t> ParseCountedText(std::span<const std::uint8_t> bytes, std::string_view& text) {
  if (bytes.empty()) return socks5::Error::NeedMore;
  const std::size_t length = bytes[0];
  if (bytes.size() < 1 + length) return socks5::Error::NeedMore;
  text = std::string_view(reinterpret_cast<const char*>(bytes.data() + 1), length);
  return 1 + length;
}

}  // namespace

boost::system::result<std::size_t> ParseUsernamePart(std::span<const std::uint8_t> bytes, std::string_view& username) {
  if (bytes.empty()) return socks5::Error::NeedMore;
  if (bytes[0] != socks5::kUsernamePasswordVersion) return socks5::Error::BadUsernamePasswordVersion;
  const auto text_size = ParseCountedText(bytes.subspan(1), username);
  if (!text_size) return text_size.error();
  return 1 + *text_size;
}

boost::system::result<std::size_t> ParsePasswordPart(std::span<const std::uint8_t> bytes, std::string_view& password) {
  return ParseCountedText(bytes, password);
}

asio::awaitable<bool> CheckUsernamePassword(asio::ip::tcp::socket& client, socks5::MessageBuffer& buffer,
                                            const DirectCredentials& expected) {
  // Each view is compared before the next read moves the buffer's bytes.
  std::string_view username;
  const auto username_read =
      co_await socks5::ReadMessage(client, buffer, [&](auto bytes) { return ParseUsernamePart(bytes, username); });
  if (!username_read) co_return false;
  const bool username_matches = username == expected.username;
  std::string_view password;
  const auto password_read =
      co_await socks5::ReadMessage(client, buffer, [&](auto bytes) { return ParsePasswordPart(bytes, password); });
  if (!password_read) co_return false;
  const bool accepted = username_matches && password == expected.password;

  const std::array<std::uint8_t, 2> status{socks5::kUsernamePasswordVersion,
                                           static_cast<std::uint8_t>(accepted ? 0 : 1)};
  auto [error, written] = co_await asio::async_write(client, asio::buffer(status), quorvan::kAsTuple);
  co_return !error && accepted;
}

}  // namespace zeq
