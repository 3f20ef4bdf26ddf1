// The credentials a client of either front must present, from the
// configuration's username and password.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "base/config.h"

namespace quorvan {

struct LocalCredentials {
  std::string username;
  std::string password;

  // Both compared in constant time, and both always compared, so that a
  // right name with a wrong password takes as long as a wrong name.
  bool Match(std::string_view given_username, std::string_view given_password) const;
};

// Present when the configuration sets a username or a password; the one left
// out is the empty text. Absent: the fronts ask for no credentials.
std::optional<LocalCredentials> LocalCredentialsOf(const Config& config);

}  // namespace quorvan
