#include "base/config.h"

#include <nlohmann/json.hpp>

#include "base/config_names.h"
#include "base/target_address.h"

namespace quorvan {
namespace {

boost::asio::ip::tcp::endpoint ParseDefaultAddress(const char* address, std::uint16_t port) {
  return {boost::asio::ip::make_address(address), port};
}

// The enum can hold a number past Trace: 9 gives "Trace", the last name, instead of a read beyond
// the array.
std::string_view VerbosityName(Verbosity verbosity) {
  const auto index = static_cast<std::size_t>(verbosity);
  return index < kVerbosityNames.size() ? kVerbosityNames[index] : kVerbosityNames.back();
}

nlohmann::ordered_json Optional(const std::optional<std::string>& value) {
  if (!value) return nullptr;
  return *value;
}

// Shows only whether a secret is set: an empty but set password is masked too.
nlohmann::ordered_json Masked(const std::optional<std::string>& secret) {
  if (!secret) return nullptr;
  return kMaskedSecret;
}

nlohmann::ordered_json OptionalPath(const std::optional<std::filesystem::path>& path) {
  if (!path) return nullptr;
  // The JSON text is UTF-8 whatever the platform's narrow encoding is.
  const std::u8string text = path->u8string();
  return std::string(text.begin(), text.end());
}

}  // namespace

Config::Config()
    : listen_addr(ParseDefaultAddress("127.0.0.1", 8080)), server_addr(ParseDefaultAddress("127.0.0.1", 1080)) {}

std::string ToJson(const Config& config) {
  nlohmann::ordered_json json;
  json["source_type"] = kSourceTypeNames[static_cast<std::size_t>(FrontOf(config.source_type))];
  json["listen_addr"] = EndpointText(config.listen_addr);
  json["username"] = Optional(config.username);
  json["password"] = Masked(config.password);
  json["server_addr"] = EndpointText(config.server_addr);
  json["s5_username"] = Optional(config.s5_username);
  json["s5_password"] = Masked(config.s5_password);
  json["acl_file"] = OptionalPath(config.acl_file);
  json["verbosity"] = VerbosityName(config.verbosity);
  return json.dump(2);
}

}  // namespace quorvan
