// Steps of a UDP ASSOCIATE test: the client's request, and the upstream's
// side of quorvan's own association played by a ScriptedUpstream.
#pragma once

#include <boost/asio/ip/udp.hpp>
#include <boost/system/result.hpp>

#include "base/target_address.h"
#include "scripted_udp_relay.h"
#include "scripted_upstream.h"
#include "socks_test_client.h"

namespace quorvan::test {

// UDP ASSOCIATE naming 0.0.0.0 port 0.
extern const Bytes kAssociateAnyV4;

// A DNS query for the A record of example.com.
extern const Bytes kDnsQuery;

// Greeting and `request`; returns the listen address of a success reply.
boost::system::result<boost::asio::ip::udp::endpoint> RequestAssociation(SocksTestClient& client,
                                                                         const Bytes& request = kAssociateAnyV4);

// RequestAssociation in two steps, for an upstream that the test plays in
// between: the reply only comes once the upstream has answered.
boost::system::error_code SendAssociationRequest(SocksTestClient& client, const Bytes& request = kAssociateAnyV4);
boost::system::result<boost::asio::ip::udp::endpoint> ReadAssociationReply(SocksTestClient& client);

// From a fresh client socket: `payload` behind the header naming
// `destination`, sent to the association's `listen` address; returns the
// first datagram that comes back.
boost::system::result<Datagram> ExchangeThroughAssociation(const boost::asio::ip::udp::endpoint& listen,
                                                           const TargetAddress& destination, const Bytes& payload);

// Accepts quorvan's control connection, answers 05 00 and the reply `code`
// naming `relay` as BND; returns the request quorvan sent.
boost::system::result<Bytes> ServeUdpAssociate(ScriptedUpstream& upstream, const boost::asio::ip::udp::endpoint& relay,
                                               socks5::ReplyCode code = socks5::ReplyCode::Succeeded);

}  // namespace quorvan::test
