// A SOCKS5 client of the front for tests, driven from the test thread: the
// loopback client's byte stream with the protocol's steps. Every blocking call
// gives up after the time-out given to the constructor.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

#include <boost/asio/ip/tcp.hpp>
#include <boost/system/error_code.hpp>
#include <boost/system/result.hpp>

#include "bytes.h"
#include "loopback_client.h"

namespace quorvan::test {

// CONNECT to an IP destination whose port the test does not know beforehand.
Bytes ConnectRequest(const boost::asio::ip::tcp::endpoint& destination);

class SocksTestClient {
 public:
  // Connects to `front`; throws boost::system::system_error when it cannot.
  explicit SocksTestClient(const boost::asio::ip::tcp::endpoint& front,
                           std::chrono::milliseconds timeout = std::chrono::seconds(5));

  boost::system::error_code Write(std::span<const std::uint8_t> bytes);
  boost::system::result<Bytes> ReadExactly(std::size_t count);
  // Everything up to the front's end of stream (or reset).
  boost::system::result<Bytes> ReadUntilClosed();
  boost::system::error_code ShutdownSend();
  void Close();

  // Greeting 05 01 00, then expects the selection 05 00.
  boost::system::error_code Greet();
  // Sends a request and returns the whole reply, whatever its address type.
  boost::system::result<Bytes> Request(std::span<const std::uint8_t> request);
  // The whole reply to a request sent before, whatever its address type.
  boost::system::result<Bytes> ReadReply();

  boost::asio::ip::tcp::endpoint LocalEndpoint() const { return client_.LocalEndpoint(); }
  // As LoopbackClient::Arrived.
  std::size_t Arrived() { return client_.Arrived(); }

 private:
  LoopbackClient client_;
};

}  // namespace quorvan::test
