// The relay loop of one UDP association: datagrams between the client-facing
// socket and the upstream relay, for as long as the client keeps its TCP
// connection open.
#pragma once

#include <array>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <random>

#include <boost/asio/awaitable.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/ip/udp.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/system/error_code.hpp>

#include "socks5/udp_header.h"

namespace quorvan {

// 1500 less the largest SOCKS5 UDP header (262 bytes).
inline constexpr std::size_t kClientDatagramSize = 1238;
inline constexpr std::size_t kRelayDatagramSize = 1500;
inline constexpr std::chrono::seconds kRelayWaitLimit{5};

class UdpRelay {
 public:
  // client_ip: the peer IP of the TCP connection, the only source accepted.
  // listen: the client-facing socket's address, named in the records.
  UdpRelay(boost::asio::ip::tcp::socket& control, boost::asio::ip::udp::socket& client_socket,
           boost::asio::ip::udp::socket& relay_socket, boost::asio::ip::address client_ip,
           boost::asio::ip::udp::endpoint listen);

  // Success once the client ends its TCP connection; otherwise the first
  // receive, send or header error, or "timed out" after kRelayWaitLimit
  // without a datagram from the upstream relay.
  boost::asio::awaitable<boost::system::error_code> Run();

 private:
  enum class Wait : std::uint8_t { from_client, from_relay, control_closed };

  struct PassOutcome {
    enum class Kind : std::uint8_t {
      // Cancelled before anything was received.
      abandoned,
      relayed,
      control_closed,
      failed,
    };
    Kind kind = Kind::abandoned;
    boost::system::error_code error;
  };

  boost::asio::awaitable<PassOutcome> RunPass();
  boost::asio::awaitable<PassOutcome> RunWait(Wait wait);
  boost::asio::awaitable<PassOutcome> RelayFromClient();
  boost::asio::awaitable<PassOutcome> RelayFromUpstream();
  boost::asio::awaitable<PassOutcome> DrainControl();

  boost::asio::ip::tcp::socket& control_;
  boost::asio::ip::udp::socket& client_socket_;
  boost::asio::ip::udp::socket& relay_socket_;
  const boost::asio::ip::address client_ip_;
  const boost::asio::ip::udp::endpoint listen_;
  // The source of the first accepted client datagram; fixed from then on.
  std::optional<boost::asio::ip::udp::endpoint> client_address_;
  boost::asio::steady_timer relay_deadline_;
  std::minstd_rand coin_;

  std::array<std::uint8_t, kClientDatagramSize> from_client_{};
  std::array<std::uint8_t, kRelayDatagramSize> from_relay_{};
  std::array<std::uint8_t, socks5::kMaxUdpHeaderSize> to_client_header_{};
  std::array<std::uint8_t, 256> discarded_{};
};

}  // namespace quorvan
