// A SOCKS5 client of the front for tests, driven from the test thread.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>

#include <boost/asio/ip/tcp.hpp>
#include <boost/system/error_code.hpp>
#include <boost/system/result.hpp>

#include "bytes.h"
#include "loopback_client.h"

namespace quorvan::test {

inline Bytes Text(std::string_view text) { return Bytes(text.begin(), text.end()); }

// CONNECT to an IP destination whose port the test does not know beforehand.
Bytes ConnectRequest(const boost::asio::ip::tcp::endpoint& destination);

class SocksTestClient : public ByteClient {
 public:
  using ByteClient::ByteClient;

  // Greeting 05 01 00, then expects the selection 05 00.
  boost::system::error_code Greet();
  // Sends a request and returns the whole reply, whatever its address type.
  boost::system::result<Bytes> Request(std::span<const std::uint8_t> request);
};

}  // namespace quorvan::test
