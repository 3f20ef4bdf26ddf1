/*
 * Derives the credentials that clients must match from the configuration, and reports values too
 * long for a SOCKS5 client to send.
 */
#include "base/local_credentials.h"

#include <fmt/format.h>

#include "base/constant_time.h"

namespace quorvan {

bool LocalCredentials::Match(std::string_view given_username, std::string_view given_password) const {
  const bool username_matches = ConstantTimeEquals(given_username, username);
  const bool password_matches = ConstantTimeEquals(given_password, password);
  // A plain & uses both results without branching on the first, as && could.
  return username_matches & password_matches;
}

std::optional<LocalCredentials> LocalCredentialsOf(const Config& config) {
  if (!config.username && !config.password) return std::nullopt;
  // With only a username set, a client matches by sending that name and an empty password.
  return LocalCredentials{config.username.value_or(""), config.password.value_or("")};
}

std::optional<std::string> LocalCredentialsFault(const Config& config) {
  constexpr std::size_t kMaxSocks5Field = 255;
  if (IsHttp(config.source_type)) return std::nullopt;
  for (const auto& [name, value] : {std::pair{"username", &config.username}, std::pair{"password", &config.password}}) {
    // An unset member passes, as does one of exactly 255 bytes; 256 is reported.
    if (*value && (*value)->size() > kMaxSocks5Field) {
      return fmt::format("config member \"{}\": longer than the {} bytes a SOCKS5 client can send", name,
                         kMaxSocks5Field);
    }
  }
  return std::nullopt;
}

}  // namespace quorvan
