/*
 * Plays both ends of a UDP ASSOCIATE handshake for the tests. On the client's side a greeting and
 * a request go out, and the reply is parsed into the UDP address to send to; on the upstream's
 * side the front's greeting and request are read and answered with a chosen code. The two sides
 * depend on each other: with a scripted upstream, the request must be sent first, then served, and
 * only then can the reply be read. Failures come back as error codes, so the caller decides what
 * to assert.
 */
#include "udp_test_steps.h"

#include <boost/asio/error.hpp>

#include "socks5/client_messages.h"
#include "socks5/server_messages.h"

namespace quorvan::test {

namespace asio = boost::asio;
using udp = asio::ip::udp;

const Bytes kAssociateAnyV4 = {
    0x05, 0x03, 0x00,        // VER, CMD udp associate, RSV
    0x01,                    // ATYP IPv4
    0x00, 0x00, 0x00, 0x00,  // 0.0.0.0
    0x00, 0x00,              // port 0
};

const Bytes kDnsQuery = {
    0x12, 0x34,                                                                             // ID
    0x01, 0x00,                                                                             // flags: recursion desired
    0x00, 0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,                                         // one question
    0x07, 'e',  'x',  'a',  'm',  'p',  'l',  'e',  0x03, 'c', 'o', 'm', 0x00, 0x00, 0x01,  // type A
    0x00, 0x01,                                                                             // class IN
};

boost::system::error_code SendAssociationRequest(SocksTestClient& client, const Bytes& request) {
  if (auto error = client.Greet()) return error;
  return client.Write(request);
}

boost::system::result<udp::endpoint> RequestAssociation(SocksTestClient& client, const Bytes& request) {
  if (auto error = SendAssociationRequest(client, request)) return error;
  return ReadAssociationReply(client);
}

boost::system::result<udp::endpoint> ReadAssociationReply(SocksTestClient& client) {
  auto reply_bytes = client.ReadReply();
  if (!reply_bytes) return reply_bytes.error();
  socks5::Reply reply;
  if (auto parsed = socks5::ParseReply(*reply_bytes, reply); !parsed) return parsed.error();
  // A refusal is a well-formed reply, so it passes the parser and becomes an error only here.
  if (auto error = socks5::ReplyError(reply.code)) return error;
  // A domain name cannot be turned into a UDP endpoint without resolving it, so it is reported as
  // an error.
  if (reply.bound.IsDomain()) return asio::error::address_family_not_supported;
  return udp::endpoint(reply.bound.Endpoint().address(), reply.bound.Endpoint().port());
}

boost::system::result<Datagram> ExchangeThroughAssociation(const udp::endpoint& listen,
                                                           const TargetAddress& destination, const Bytes& payload) {
  auto datagram = BuildUdpDatagram(destination, payload);
  if (!datagram) return datagram.error();
  ScriptedUdpRelay client_udp;
  if (auto error = client_udp.SendTo(listen, *datagram)) return error;
  return client_udp.Receive();
}

boost::system::result<Bytes> ServeUdpAssociate(ScriptedUpstream& upstream, const udp::endpoint& relay,
                                               socks5::ReplyCode code) {
  if (auto error = upstream.Accept()) return error;
  // The front's greeting is three bytes: version, a count of one, and the single method "no
  // authentication".
  auto greeting = upstream.ReadExactly(3);
  if (!greeting) return greeting.error();
  if (auto error = upstream.Write(socks5::EncodeMethodSelection(socks5::kMethodNoAuth))) return error;
  // VER CMD RSV ATYP, then an IPv4 or IPv6 address and the port.
  auto request = upstream.ReadExactly(4);
  if (!request) return request.error();
  // The address type decides how much is left: 4 + 2 = 6 bytes for IPv4, 16 + 2 = 18 for IPv6. A
  // domain name is not expected and would be read as IPv4.
  const bool ipv6 = (*request)[3] == static_cast<std::uint8_t>(socks5::AddressType::Ipv6);
  auto tail = upstream.ReadExactly((ipv6 ? 16 : 4) + 2);
  if (!tail) return tail.error();
  request->insert(request->end(), tail->begin(), tail->end());
  const auto reply = socks5::EncodeReply(code, {relay.address(), relay.port()});
  if (auto error = upstream.Write(reply.Span())) return error;
  return request;
}

}  // namespace quorvan::test
