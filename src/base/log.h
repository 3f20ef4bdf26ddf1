// The library's logging facade: a process-wide maximum level, one installable
// sink, and records that carry a level, a target (module path) and a text.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include <fmt/format.h>
#include <boost/system/error_code.hpp>

namespace quorvan::log {

enum class Level : std::uint32_t { Error = 1, Warn = 2, Info = 3, Debug = 4, Trace = 5 };

// Values equal the Verbosity values of the configuration.
enum class LevelFilter : std::uint32_t { Off = 0, Error = 1, Warn = 2, Info = 3, Debug = 4, Trace = 5 };

struct Record {
  Level level;
  std::string_view target;
  std::string_view message;
};

class Sink {
 public:
  virtual ~Sink() = default;
  virtual bool Enabled(Level level, std::string_view target) const = 0;
  virtual void Log(const Record& record) = 0;
};

// Values above Trace are clamped to Trace.
void SetMaxLevel(LevelFilter filter);
bool LevelEnabled(Level level);

// Only the first call in a process succeeds; later calls return an error whose
// message is the facade's reason.
boost::system::error_code SetSink(Sink& sink);

// Hands a formatted record to the sink, if one is installed.
void Write(Level level, std::string_view target, std::string_view message);

const char* LevelName(Level level);

inline constexpr std::string_view kApiTarget = "quorvan::api";
inline constexpr std::string_view kFfiTarget = "quorvan::ffi";
inline constexpr std::string_view kHttpTarget = "quorvan::http2socks";
inline constexpr std::string_view kSocksTarget = "quorvan::socks2socks";
inline constexpr std::string_view kMixedTarget = "quorvan::mixed";

}  // namespace quorvan::log

// Tests the level first, so the arguments are evaluated only for admitted records.
#define QUORVAN_LOG(level, target, ...)                                                          \
  do {                                                                                           \
    if (::quorvan::log::LevelEnabled(::quorvan::log::Level::level)) {                            \
      ::quorvan::log::Write(::quorvan::log::Level::level, (target), ::fmt::format(__VA_ARGS__)); \
    }                                                                                            \
  } while (false)
