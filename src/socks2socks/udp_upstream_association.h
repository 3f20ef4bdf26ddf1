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

// Fails unless the server accepted the UDP ASSOCIATE (its failed reply code
// comes back as UpstreamReplyCode tells). The relay socket takes the family of
// the relay address the server names and is bound to that family's
// unspecified address; a relay named by the unspecified address is taken to
// be at the server's own address. The connect and the negotiation are bounded as in
// ConnectThroughUpstream.
boost::asio::awaitable<boost::system::result<UpstreamAssociation>> AssociateWithUpstream(UpstreamDeadlines deadlines,
                                                                                         UpstreamServer server);

}  // namespace quorvan
