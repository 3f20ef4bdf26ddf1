// The destinations behind the proxies, on 127.0.0.1 and on threads of their
// own: the TCP destination (echo, sink, source), the HTTP origin and the UDP
// echo. They run from construction until destruction.
#pragma once

#include <thread>
#include <vector>

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/ip/udp.hpp>

namespace zeq::bench {

class LoopbackServices {
 public:
  LoopbackServices();
  LoopbackServices(const LoopbackServices&) = delete;
  LoopbackServices& operator=(const LoopbackServices&) = delete;
  ~LoopbackServices();

  boost::asio::ip::tcp::endpoint TcpDestination() const { return tcp_destination_; }
  boost::asio::ip::tcp::endpoint HttpOrigin() const { return http_origin_; }
  boost::asio::ip::udp::endpoint UdpEcho() const { return udp_echo_; }

 private:
  boost::asio::io_context io_;
  boost::asio::ip::tcp::endpoint tcp_destination_;
  boost::asio::ip::tcp::endpoint http_origin_;
  boost::asio::ip::udp::endpoint udp_echo_;
  std::vector<std::thread> threads_;
};

}  // namespace zeq::bench
