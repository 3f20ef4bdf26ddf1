// The configuration of one run; read-only once the run has started.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

#include <boost/asio/ip/tcp.hpp>

#include "base/deadlines.h"

namespace quorvan {

enum class SourceType : std::uint32_t { Http = 0, Socks5 = 1 };

// Values equal the log facade's level-filter values.
enum class Verbosity : std::uint32_t { Off = 0, Error = 1, Warn = 2, Info = 3, Debug = 4, Trace = 5 };

// Any value other than Http counts as Socks5.
inline bool IsHttp(SourceType type) { return type == SourceType::Http; }

struct Config {
  Config();

  SourceType source_type = SourceType::Http;
  boost::asio::ip::tcp::endpoint listen_addr;
  std::optional<std::string> username;
  std::optional<std::string> password;
  boost::asio::ip::tcp::endpoint server_addr;
  std::optional<std::string> s5_username;
  std::optional<std::string> s5_password;
  std::optional<std::filesystem::path> acl_file;
  Verbosity verbosity = Verbosity::Info;
  // Not part of the JSON form: the defaults, unless a test shortens them.
  Deadlines deadlines;
};

// The pretty JSON form written into the "config: " record.
std::string ToJson(const Config& config);

}  // namespace quorvan
