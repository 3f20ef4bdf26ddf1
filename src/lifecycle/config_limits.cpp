#include "lifecycle/config_limits.h"

#include <initializer_list>

#include <fmt/format.h>

#include "socks5/protocol.h"

namespace quorvan {
namespace {

struct TextMember {
  const char* name;
  const std::optional<std::string>* value;
};

// The first of `members` that is set and does not fit one length byte.
std::optional<TextMember> FirstTooLong(std::initializer_list<TextMember> members) {
  for (const TextMember& member : members) {
    if (*member.value && (*member.value)->size() > socks5::kMaxCredentialSize) return member;
  }
  return std::nullopt;
}

}  // namespace

std::optional<std::string> ConfigLimitFault(const Config& config) {
  if (auto member = FirstTooLong({{"s5_username", &config.s5_username}, {"s5_password", &config.s5_password}})) {
    return fmt::format("config member \"{}\": expected at most {} bytes, got {}", member->name,
                       socks5::kMaxCredentialSize, (*member->value)->size());
  }
  if (IsHttp(config.source_type)) return std::nullopt;
  if (auto member = FirstTooLong({{"username", &config.username}, {"password", &config.password}})) {
    return fmt::format("config member \"{}\": longer than the {} bytes a SOCKS5 client can send", member->name,
                       socks5::kMaxCredentialSize);
  }
  return std::nullopt;
}

}  // namespace quorvan
