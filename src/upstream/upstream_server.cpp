/*
 * Turns the configuration into the connector's server record and ties its credential limit to the
 * SOCKS5 encoder's at compile time.
 */
#include "upstream/upstream_server.h"

#include "socks5/username_password_client.h"

namespace quorvan {

static_assert(kMaxUpstreamCredentialSize == socks5::kMaxCredentialSize);

UpstreamServer UpstreamServerOf(const Config& config) {
  // A password without a username is ignored.
  if (!config.s5_username) return UpstreamServer(config.server_addr);
  return UpstreamServer(config.server_addr, UpstreamCredentials{*config.s5_username, config.s5_password.value_or("")});
}

}  // namespace quorvan
