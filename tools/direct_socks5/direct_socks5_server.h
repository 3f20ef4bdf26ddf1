// A small SOCKS5 server (RFC 1928) that connects straight to destinations: no
// authentication or one username/password pair (RFC 1929), CONNECT to IP
// literals and resolved names, UDP ASSOCIATE, BIND refused. A test and development peer of quorvan (its embedded
// upstream in quorvan-cli, integration tests, benchmarks), not part of the
// library. It runs on threads of its own from Start() until Stop().
#pragma once

#include <memory>
#include <optional>
#include <thread>
#include <vector>

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/system/result.hpp>

#include "username_password_check.h"

namespace zeq {

class DirectSocks5Server {
 public:
  // Listens on `listen` (port 0: chosen by the system) and starts serving.
  // With `credentials` every client must authenticate with them.
  static boost::system::result<std::unique_ptr<DirectSocks5Server>> Start(
      const boost::asio::ip::tcp::endpoint& listen, std::optional<DirectCredentials> credentials = std::nullopt);

  DirectSocks5Server(const DirectSocks5Server&) = delete;
  DirectSocks5Server& operator=(const DirectSocks5Server&) = delete;
  ~DirectSocks5Server();

  // The bound address.
  boost::asio::ip::tcp::endpoint Endpoint() const { return endpoint_; }

  // Closes the listener and every connection and association, then joins the
  // threads. Idempotent.
  void Stop();

 private:
  DirectSocks5Server() = default;

  // One single-threaded context per thread: a connection's completions stay
  // on the thread that serves it, with no strand between them.
  std::vector<std::unique_ptr<boost::asio::io_context>> contexts_;
  std::vector<std::thread> threads_;
  boost::asio::ip::tcp::endpoint endpoint_;
  // Read by the connections until Stop() has destroyed them.
  std::optional<DirectCredentials> credentials_;
};

}  // namespace zeq
