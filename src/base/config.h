// The configuration of one run; read-only once the run has started.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include <boost/asio/ip/tcp.hpp>
#include <boost/system/result.hpp>

#include "base/deadlines.h"

namespace quorvan {

// quorvan_run numbers only the first two; Mixed comes from the JSON form.
enum class SourceType : std::uint32_t { Http = 0, Socks5 = 1, Mixed = 2 };

// Values equal the log facade's level-filter values.
enum class Verbosity : std::uint32_t { Off = 0, Error = 1, Warn = 2, Info = 3, Debug = 4, Trace = 5 };

// Any value other than these three counts as Socks5.
inline SourceType FrontOf(SourceType type) {
  return type == SourceType::Http || type == SourceType::Mixed ? type : SourceType::Socks5;
}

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

// The pretty JSON form written into the "config: " record. It is meant for
// the log: a password or s5_password that is set is written as "<masked>",
// never as itself. Parsed back, the masked form is an ordinary text, so the
// round trip keeps everything but the two secrets.
std::string ToJson(const Config& config);

// Reads the JSON form that ToJson writes: an object whose members are the
// fields above, by the same names and in any order. A member left out keeps
// its default and null unsets an optional one. The error text names the
// member that is unknown, repeated, of the wrong type or has an invalid
// value, or gives the position where the text stops being JSON. An
// s5_password without an s5_username is an invalid value. The lengths the
// SOCKS5 protocol allows are checked apart, by ConfigLimitFault.
boost::system::result<Config, std::string> ParseConfigJson(std::string_view json);

}  // namespace quorvan
