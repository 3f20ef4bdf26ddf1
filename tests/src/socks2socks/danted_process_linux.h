// Debian's danted, started by a test as a real upstream SOCKS5 server on
// loopback: a generated configuration (no authentication, CONNECT and UDP
// ASSOCIATE from and to 127.0.0.0/8), run in the foreground and stopped by
// its pid.
#pragma once

#include <filesystem>
#include <memory>
#include <optional>

#include <boost/system/result.hpp>

#include "server_process_linux.h"

namespace quorvan::test {

class DantedProcess {
 public:
  // The installed danted, if any.
  static std::optional<std::filesystem::path> FindExecutable();

  // Returns once danted accepts connections; its output goes to a log file
  // whose text Log() returns, for failure messages.
  static boost::system::result<std::unique_ptr<ServerProcess>> Start(const std::filesystem::path& executable);
};

}  // namespace quorvan::test
