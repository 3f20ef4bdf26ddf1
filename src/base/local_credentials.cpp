#include "base/local_credentials.h"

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

}  // namespace quorvan
