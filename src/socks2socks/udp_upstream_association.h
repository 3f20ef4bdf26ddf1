// quorvan's own UDP association with the upstream SOCKS5 server (the client
// side of RFC 1928 section 7): a control connection that must stay open for
// the association to live, and a UDP socket connected to the server's relay.
#pragma once

#include <memory>

#include <boost/asio/awaitable.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/ip/udp.hpp>
#include <boost/system/result.hpp>

#include "upstream/upstream_connector.h"

namespace quorvan {

struct UpstreamAssociation {
  std::unique_ptr<UpstreamStream> control;
  // Sends only to the upstream relay and receives only from it.
  boost::asio::ip::udp::socket relay_socket;
};

// The relay socket is bound to the unspecified address of `family`. There is
// no time-out: a silent server keeps the caller waiting.
boost::asio::awaitable<boost::system::result<UpstreamAssociation>> AssociateWithUpstream(
    const boost::asio::ip::tcp::endpoint& server, const boost::asio::ip::udp& family);

}  // namespace quorvan
