// A blocking TCP client socket for the load generators: plain system calls,
// no event loop, so that one client thread costs no more than the syscalls.
// Every call gives up after kIoTimeout; failures throw BenchError.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

#include <boost/asio/ip/tcp.hpp>

namespace zeq::bench {

class ClientSocket {
 public:
  static ClientSocket Connect(const boost::asio::ip::tcp::endpoint& endpoint);

  ClientSocket(ClientSocket&& other) noexcept;
  ClientSocket& operator=(ClientSocket&& other) noexcept;
  ~ClientSocket();

  void SendAll(std::span<const std::uint8_t> bytes);
  void SendAll(std::string_view text);
  // At least one byte, or 0 at end of stream.
  std::size_t ReceiveSome(std::span<std::uint8_t> out);
  // Throws on end of stream before `out` is full.
  void ReceiveExactly(std::span<std::uint8_t> out);
  void ShutdownSend();

  // Bytes a parser read past its message; the next reads return them first.
  void PutBack(std::span<const std::uint8_t> bytes);

 private:
  explicit ClientSocket(int fd) : fd_(fd) {}
  void Close();

  int fd_ = -1;
  std::vector<std::uint8_t> put_back_;
};

}  // namespace zeq::bench
