// Debian's danted, started by a test as a real upstream SOCKS5 server on
// loopback: a generated configuration (no authentication, CONNECT and UDP
// ASSOCIATE from and to 127.0.0.0/8), run in the foreground and stopped by
// its pid.
#pragma once

#include <sys/types.h>

#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include <boost/asio/ip/tcp.hpp>
#include <boost/system/result.hpp>

namespace quorvan::test {

class DantedProcess {
 public:
  // The installed danted, if any.
  static std::optional<std::filesystem::path> FindExecutable();

  // Returns once danted accepts connections; its output goes to a log file
  // whose text Log() returns, for failure messages.
  static boost::system::result<std::unique_ptr<DantedProcess>> Start(const std::filesystem::path& executable);

  ~DantedProcess();
  DantedProcess(const DantedProcess&) = delete;
  DantedProcess& operator=(const DantedProcess&) = delete;

  boost::asio::ip::tcp::endpoint Endpoint() const { return endpoint_; }
  std::string Log() const;

 private:
  DantedProcess(std::filesystem::path directory, boost::asio::ip::tcp::endpoint endpoint)
      : directory_(std::move(directory)), endpoint_(endpoint) {}

  std::filesystem::path directory_;
  boost::asio::ip::tcp::endpoint endpoint_;
  pid_t pid_ = -1;
};

}  // namespace quorvan::test
