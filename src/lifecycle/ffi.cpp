// The C exports that run and stop the proxy. Each catches everything:
// nothing may end the client's process.
#include <algorithm>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include <boost/asio/ip/tcp.hpp>

#include "base/config.h"
#include "base/exception_error.h"
#include "base/log.h"
#include "base/outside_text.h"
#include "base/target_address.h"
#include "lifecycle/api.h"
#include "lifecycle/config_limits.h"
#include "lifecycle/dump_logger.h"
#include "quorvan.h"
#include "utf8/utf8_decode.h"

namespace quorvan {
namespace {

std::optional<boost::asio::ip::tcp::endpoint> DecodeAddressArgument(std::string_view name, const char* value) {
  // Outside the contract, but reading through it would end the client's process.
  if (value == nullptr) {
    QUORVAN_LOG(Error, log::kFfiTarget, "invalid {}: null pointer", name);
    return std::nullopt;
  }
  const std::string_view text{value};
  if (!zeq::IsValidUtf8(text)) {
    QUORVAN_LOG(Error, log::kFfiTarget, "invalid {}: not valid UTF-8", name);
    return std::nullopt;
  }
  auto address = ParseSocketAddress(text);
  if (!address)
    QUORVAN_LOG(Error, log::kFfiTarget, "invalid {} \"{}\": not an IP socket address", name, OutsideText{text});
  return address;
}

log::LevelFilter DecodeVerbosity(std::uint32_t verbosity) {
  // Numbers above Trace are clamped to Trace, so 4000000000 means Trace rather than a value
  // outside the enum's levels.
  return static_cast<log::LevelFilter>(std::min(verbosity, static_cast<std::uint32_t>(log::LevelFilter::Trace)));
}

// The lambda keeps the client's context as a bare pointer and owns nothing, so the context must
// stay valid for as long as the announcement can be called. A null on_listen still gets the log
// record.
ListenAnnouncement MakeAnnouncement(ListenCallback on_listen, void* context) {
  return [on_listen, context](const boost::asio::ip::tcp::endpoint& bound) {
    QUORVAN_LOG(Info, log::kFfiTarget, "Listening on {}", EndpointText(bound));
    if (on_listen != nullptr) on_listen(bound.port(), context);
  };
}

// The first step of every run, whatever its arguments turn out to be.
void SetUpLogging(log::LevelFilter level) {
  log::SetMaxLevel(level);
  if (const auto error = log::SetSink(ProcessDumpLogger())) {
    QUORVAN_LOG(Error, log::kFfiTarget, "Failed to set logger: {}", error.message());
  }
}

// Logging comes first so that a rejected argument can reach the client's log callback. The
// addresses are decoded in order: when both are bad, only listen_addr is reported.
std::int32_t Run(std::uint32_t source_type, const char* listen_addr, const char* server_addr, std::uint32_t verbosity,
                 ListenCallback on_listen, void* context) {
  const auto level = DecodeVerbosity(verbosity);
  SetUpLogging(level);

  const auto listen = DecodeAddressArgument("listen_addr", listen_addr);
  if (!listen) return QUORVAN_RUN_INVALID_ARGUMENT;
  const auto server = DecodeAddressArgument("server_addr", server_addr);
  if (!server) return QUORVAN_RUN_INVALID_ARGUMENT;

  Config config;
  // Only 0 selects HTTP; 1, 2 or 7 all select SOCKS5.
  config.source_type = source_type == 0 ? SourceType::Http : SourceType::Socks5;
  config.listen_addr = *listen;
  config.server_addr = *server;
  // Stores the clamped level, not the raw argument. The cast relies on Verbosity and LevelFilter
  // numbering their levels alike.
  config.verbosity = static_cast<Verbosity>(level);
  return api::ProcessHub().Run(std::move(config), MakeAnnouncement(on_listen, context));
}

// The document's verbosity is known only once it has parsed; until then, and
// for a document that does not parse, the level is the default one.
std::int32_t RunConfig(const char* config_json, ListenCallback on_listen, void* context) {
  if (config_json == nullptr) {
    SetUpLogging(static_cast<log::LevelFilter>(Config{}.verbosity));
    QUORVAN_LOG(Error, log::kFfiTarget, "invalid config_json: null pointer");
    return QUORVAN_RUN_INVALID_ARGUMENT;
  }
  auto config = ParseConfigJson(config_json);
  SetUpLogging(static_cast<log::LevelFilter>(config ? config->verbosity : Config{}.verbosity));
  if (!config) {
    QUORVAN_LOG(Error, log::kFfiTarget, "invalid config_json: {}", config.error());
    return QUORVAN_RUN_INVALID_ARGUMENT;
  }
  if (const auto fault = ConfigLimitFault(*config)) {
    QUORVAN_LOG(Error, log::kFfiTarget, "invalid config_json: {}", *fault);
    return QUORVAN_RUN_INVALID_ARGUMENT;
  }
  return api::ProcessHub().Run(std::move(*config), MakeAnnouncement(on_listen, context));
}

}  // namespace
}  // namespace quorvan

extern "C" {

QUORVAN_API int32_t quorvan_run(uint32_t source_type, const char* listen_addr, const char* server_addr,
                                uint32_t verbosity, ListenCallback on_listen, void* context) {
  // An exception must not cross the C boundary, so a throw from decoding, logging or the hub
  // becomes a return code.
  try {
    return quorvan::Run(source_type, listen_addr, server_addr, verbosity, on_listen, context);
  } catch (...) {
    quorvan::LogCaughtException(quorvan::log::kFfiTarget, "quorvan_run");
    return QUORVAN_RUN_FAILED;
  }
}

QUORVAN_API int32_t quorvan_run_config(const char* config_json, ListenCallback on_listen, void* context) {
  try {
    return quorvan::RunConfig(config_json, on_listen, context);
  } catch (...) {
    quorvan::LogCaughtException(quorvan::log::kFfiTarget, "quorvan_run_config");
    return QUORVAN_RUN_FAILED;
  }
}

// Has to come from another thread than the one inside quorvan_run or quorvan_run_config, since
// both block until their run has ended.
QUORVAN_API int32_t quorvan_stop(void) {
  try {
    return quorvan::api::ProcessHub().Stop();
  } catch (...) {
    quorvan::LogCaughtException(quorvan::log::kFfiTarget, "quorvan_stop");
    return QUORVAN_STOP_NO_RUNTIME;
  }
}

QUORVAN_API void quorvan_set_log_callback(LogCallback callback, void* context) {
  try {
    // Set waits for the mutex that Deliver holds during a callback, so once this returns the
    // previous callback is no longer running. For the same reason it must not be called from
    // inside the log callback: the mutex is not recursive.
    quorvan::ProcessLogCallbackSlot().Set(callback, context);
  } catch (...) {
  }
}

}  // extern "C"
