// One exchange through a running quorvan front: a client connects to the
// proxy, asks it for `target` (an echo server behind the upstream), sends
// `payload` and reads as many bytes back. Every step has a deadline.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>

#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/ip/udp.hpp>

namespace quorvan::test {

struct ProbeResult {
  std::string echoed;
  // Empty on success; otherwise what went wrong, for the failure message.
  std::string error;
};

// HTTP front: a CONNECT tunnel, which must be answered with status 200.
ProbeResult EchoThroughHttpConnect(boost::asio::ip::tcp::endpoint proxy, boost::asio::ip::tcp::endpoint target,
                                   std::string_view payload,
                                   std::chrono::milliseconds timeout = std::chrono::seconds(5));

// SOCKS5 front: no-authentication greeting and CONNECT to an IPv4 target;
// the replies must be 05 00 and 05 00 00 01 followed by six zero bytes.
ProbeResult EchoThroughSocks5(boost::asio::ip::tcp::endpoint proxy, boost::asio::ip::tcp::endpoint target,
                              std::string_view payload, std::chrono::milliseconds timeout = std::chrono::seconds(5));

// SOCKS5 front: UDP ASSOCIATE, then one datagram for an IPv4 `target` (a UDP
// echo server behind the upstream) sent to the relay address of the reply;
// the answer must come back behind a header that names `target`.
ProbeResult EchoUdpThroughSocks5(boost::asio::ip::tcp::endpoint proxy, boost::asio::ip::udp::endpoint target,
                                 std::string_view payload, std::chrono::milliseconds timeout = std::chrono::seconds(5));

// Picks the probe of quorvan_run's source type (0 HTTP, anything else SOCKS5).
ProbeResult EchoThroughFront(std::uint32_t source_type, boost::asio::ip::tcp::endpoint proxy,
                             boost::asio::ip::tcp::endpoint target, std::string_view payload);

}  // namespace quorvan::test
