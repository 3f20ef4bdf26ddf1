// The server side of one SOCKS5 client connection (RFC 1928): method
// negotiation, the request and the reply, over the accepted TCP stream.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include <boost/asio/awaitable.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/system/error_code.hpp>
#include <boost/system/result.hpp>

#include "base/local_credentials.h"
#include "socks5/message_buffer.h"
#include "socks5/protocol.h"
#include "socks5/server_messages.h"

namespace quorvan {

class SocksServerConnection {
 public:
  // `already_read`: what was read from the client before, parsed first; at
  // most socks5::MessageBuffer::kCapacity bytes.
  explicit SocksServerConnection(boost::asio::ip::tcp::socket client, std::span<const std::uint8_t> already_read = {});

  // Without credentials the front offers NO AUTHENTICATION REQUIRED only;
  // with them, USERNAME/PASSWORD only, followed by its sub-negotiation. A
  // client without the offered method in its list fails with
  // socks5::Error::NoAcceptableMethod and is owed X'FF'; a wrong pair fails
  // with socks5::Error::AuthenticationFailed and is owed status X'01'. The
  // refusal waits for SendRefusal, so that its record can come first.
  boost::asio::awaitable<boost::system::error_code> Negotiate(const std::optional<LocalCredentials>& credentials);

  // Sends the refusal a failed Negotiate owes the client, if any.
  boost::asio::awaitable<boost::system::error_code> SendRefusal();

  boost::asio::awaitable<boost::system::result<socks5::Request>> ReadRequest();

  boost::asio::awaitable<boost::system::error_code> Reply(socks5::ReplyCode code,
                                                          const boost::asio::ip::tcp::endpoint& bound);

  boost::system::error_code ShutdownSend();

  // Bytes the client sent behind its request; they belong to the relay.
  std::span<const std::uint8_t> Pending() const { return buffer_.Remaining(); }

  boost::asio::ip::tcp::socket& Socket() { return socket_; }

 private:
  boost::asio::awaitable<boost::system::error_code> Authenticate(const LocalCredentials& credentials);

  boost::asio::ip::tcp::socket socket_;
  socks5::MessageBuffer buffer_;
  std::vector<std::uint8_t> refusal_;
};

}  // namespace quorvan
