#include "upstream/upstream_server.h"

namespace quorvan {

UpstreamServer UpstreamServerOf(const Config& config) {
  // A password without a username is ignored.
  if (!config.s5_username) return UpstreamServer(config.server_addr);
  return UpstreamServer(config.server_addr, UpstreamCredentials{*config.s5_username, config.s5_password.value_or("")});
}

}  // namespace quorvan
