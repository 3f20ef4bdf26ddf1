// The upstream SOCKS5 server as the connector needs it: its address and the
// username and password it may ask for.
#pragma once

#include <optional>
#include <string>
#include <utility>

#include <boost/asio/ip/tcp.hpp>

#include "base/config.h"

namespace quorvan {

struct UpstreamCredentials {
  std::string username;
  std::string password;
};

struct UpstreamServer {
  // Implicit, so that a bare address still names a server without credentials.
  UpstreamServer(const boost::asio::ip::tcp::endpoint& address, std::optional<UpstreamCredentials> secrets = {})
      : endpoint(address), credentials(std::move(secrets)) {}

  boost::asio::ip::tcp::endpoint endpoint;
  // Offered with RFC 1929 when set; without them only X'00' is offered.
  std::optional<UpstreamCredentials> credentials;
};

// `server_addr` with credentials when `s5_username` is set; a missing
// `s5_password` is then the empty password.
UpstreamServer UpstreamServerOf(const Config& config);

}  // namespace quorvan
