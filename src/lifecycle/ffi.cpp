// The three C exports. Each catches everything: nothing may end the client's
// process.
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
#include "base/target_address.h"
#include "lifecycle/api.h"
#include "lifecycle/dump_logger.h"
#include "quorvan.h"

namespace quorvan {
namespace {

// Not a result of the run operation: the arguments were rejected before it.
constexpr std::int32_t kRunInvalidArgument = -3;

bool IsValidUtf8(std::string_view text) {
  std::size_t i = 0;
  while (i < text.size()) {
    const auto lead = static_cast<unsigned char>(text[i]);
    std::size_t length = 0;
    std::uint32_t code_point = 0;
    if (lead < 0x80) {
      length = 1;
      code_point = lead;
    } else if ((lead & 0xE0) == 0xC0) {
      length = 2;
      code_point = lead & 0x1Fu;
    } else if ((lead & 0xF0) == 0xE0) {
      length = 3;
      code_point = lead & 0x0Fu;
    } else if ((lead & 0xF8) == 0xF0) {
      length = 4;
      code_point = lead & 0x07u;
    } else {
      return false;
    }
    if (text.size() - i < length) return false;
    for (std::size_t k = 1; k < length; ++k) {
      const auto continuation = static_cast<unsigned char>(text[i + k]);
      if ((continuation & 0xC0) != 0x80) return false;
      code_point = (code_point << 6) | (continuation & 0x3Fu);
    }
    constexpr std::uint32_t kShortest[] = {0, 0, 0x80, 0x800, 0x10000};
    if (code_point < kShortest[length] || code_point > 0x10FFFF || (code_point >= 0xD800 && code_point <= 0xDFFF)) {
      return false;
    }
    i += length;
  }
  return true;
}

std::optional<boost::asio::ip::tcp::endpoint> DecodeAddressArgument(std::string_view name, const char* value) {
  // Outside the contract, but reading through it would end the client's process.
  if (value == nullptr) {
    QUORVAN_LOG(Error, log::kFfiTarget, "invalid {}: null pointer", name);
    return std::nullopt;
  }
  const std::string_view text{value};
  if (!IsValidUtf8(text)) {
    QUORVAN_LOG(Error, log::kFfiTarget, "invalid {}: not valid UTF-8", name);
    return std::nullopt;
  }
  auto address = ParseSocketAddress(text);
  if (!address) QUORVAN_LOG(Error, log::kFfiTarget, "invalid {} \"{}\": not an IP socket address", name, text);
  return address;
}

log::LevelFilter DecodeVerbosity(std::uint32_t verbosity) {
  return static_cast<log::LevelFilter>(std::min(verbosity, static_cast<std::uint32_t>(log::LevelFilter::Trace)));
}

ListenAnnouncement MakeAnnouncement(ListenCallback on_listen, void* context) {
  return [on_listen, context](const boost::asio::ip::tcp::endpoint& bound) {
    QUORVAN_LOG(Info, log::kFfiTarget, "Listening on {}", EndpointText(bound));
    if (on_listen != nullptr) on_listen(bound.port(), context);
  };
}

std::int32_t Run(std::uint32_t source_type, const char* listen_addr, const char* server_addr, std::uint32_t verbosity,
                 ListenCallback on_listen, void* context) {
  const auto level = DecodeVerbosity(verbosity);
  log::SetMaxLevel(level);
  if (const auto error = log::SetSink(ProcessDumpLogger())) {
    QUORVAN_LOG(Error, log::kFfiTarget, "Failed to set logger: {}", error.message());
  }

  const auto listen = DecodeAddressArgument("listen_addr", listen_addr);
  if (!listen) return kRunInvalidArgument;
  const auto server = DecodeAddressArgument("server_addr", server_addr);
  if (!server) return kRunInvalidArgument;

  Config config;
  config.source_type = source_type == 0 ? SourceType::Http : SourceType::Socks5;
  config.listen_addr = *listen;
  config.server_addr = *server;
  config.verbosity = static_cast<Verbosity>(level);
  return api::ProcessHub().Run(std::move(config), MakeAnnouncement(on_listen, context));
}

}  // namespace
}  // namespace quorvan

extern "C" {

QUORVAN_API int32_t quorvan_run(uint32_t source_type, const char* listen_addr, const char* server_addr,
                                uint32_t verbosity, ListenCallback on_listen, void* context) {
  try {
    return quorvan::Run(source_type, listen_addr, server_addr, verbosity, on_listen, context);
  } catch (...) {
    quorvan::LogCaughtException(quorvan::log::kFfiTarget, "quorvan_run");
    return quorvan::api::kRunFrontFailed;
  }
}

QUORVAN_API int32_t quorvan_stop(void) {
  try {
    return quorvan::api::ProcessHub().Stop();
  } catch (...) {
    quorvan::LogCaughtException(quorvan::log::kFfiTarget, "quorvan_stop");
    return quorvan::api::kStopNoRuntime;
  }
}

QUORVAN_API void quorvan_set_log_callback(LogCallback callback, void* context) {
  try {
    quorvan::ProcessLogCallbackSlot().Set(callback, context);
  } catch (...) {
  }
}

}  // extern "C"
