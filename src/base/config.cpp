#include "base/config.h"

#include <nlohmann/json.hpp>

#include "base/target_address.h"

namespace quorvan {
namespace {

boost::asio::ip::tcp::endpoint ParseDefaultAddress(const char* address, std::uint16_t port) {
  return {boost::asio::ip::make_address(address), port};
}

const char* VerbosityName(Verbosity verbosity) {
  switch (verbosity) {
    case Verbosity::Off: return "Off";
    case Verbosity::Error: return "Error";
    case Verbosity::Warn: return "Warn";
    case Verbosity::Info: return "Info";
    case Verbosity::Debug: return "Debug";
    case Verbosity::Trace: return "Trace";
  }
  return "Trace";
}

template <typename T>
nlohmann::ordered_json Optional(const std::optional<T>& value) {
  if (!value) return nullptr;
  if constexpr (std::is_same_v<T, std::filesystem::path>) {
    return value->string();
  } else {
    return *value;
  }
}

}  // namespace

Config::Config()
    : listen_addr(ParseDefaultAddress("127.0.0.1", 8080)), server_addr(ParseDefaultAddress("127.0.0.1", 1080)) {}

std::string ToJson(const Config& config) {
  nlohmann::ordered_json json;
  json["source_type"] = IsHttp(config.source_type) ? "Http" : "Socks5";
  json["listen_addr"] = EndpointText(config.listen_addr);
  json["username"] = Optional(config.username);
  json["password"] = Optional(config.password);
  json["server_addr"] = EndpointText(config.server_addr);
  json["s5_username"] = Optional(config.s5_username);
  json["s5_password"] = Optional(config.s5_password);
  json["acl_file"] = Optional(config.acl_file);
  json["verbosity"] = VerbosityName(config.verbosity);
  return json.dump(2);
}

}  // namespace quorvan
