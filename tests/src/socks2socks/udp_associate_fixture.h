// The fixture of the UDP ASSOCIATE tests: the front's upstream played by a
// ScriptedUpstream and its UDP relay by a ScriptedUdpRelay.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include <boost/asio/ip/udp.hpp>

#include "base/target_address.h"
#include "scripted_udp_relay.h"
#include "socks_front_fixture.h"
#include "socks_test_client.h"

namespace quorvan::test {

TargetAddress Ip(std::string_view address, std::uint16_t port);

// The SOCKS5 UDP header for `address`, then `payload`.
Bytes SocksDatagram(const TargetAddress& address, const Bytes& payload, std::uint8_t fragment = 0);

bool Ipv6LoopbackAvailable();

class UdpAssociateTest : public SocksFrontFixture {
 protected:
  // The client's association and the upstream's, ready to relay.
  void Associate(SocksTestClient& client, boost::asio::ip::udp::endpoint& listen);

  // One client datagram relayed to the upstream relay; returns the source the
  // relay saw it come from.
  void RelayOneQuery(ScriptedUdpRelay& client_udp, const boost::asio::ip::udp::endpoint& listen,
                     boost::asio::ip::udp::endpoint& relay_source);

  // The Error record of an association through upstream_ that failed with `cause`.
  std::string UdpRecord(const std::string& cause) const;

  ScriptedUdpRelay relay_;
};

}  // namespace quorvan::test
