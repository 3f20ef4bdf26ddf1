// The relay loop of one UDP association: datagrams between the client-facing
// socket and the upstream relay, for as long as the client keeps its TCP
// connection open.
#pragma once

#include <array>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>

#include <boost/asio/awaitable.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/ip/udp.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/system/error_code.hpp>

#include "acl/rules.h"
#include "socks5/udp_header.h"

namespace quorvan {

// The largest UDP payload behind the largest SOCKS5 UDP header: more than
// any datagram either socket can receive, so none arrives cut.
inline constexpr std::size_t kDatagramBufferSize = 65535 + socks5::kMaxUdpHeaderSize;

class UdpRelay {
 public:
  // client_ip: the peer IP of the TCP connection, the only source accepted.
  // listen: the client-facing socket's address, named in the records.
  // access_rules: a client datagram to a destination they deny is dropped.
  // silence_limit: how long the association may go without a datagram.
  UdpRelay(boost::asio::ip::tcp::socket& control, boost::asio::ip::udp::socket& client_socket,
           boost::asio::ip::udp::socket& relay_socket, const boost::asio::ip::address& client_ip,
           const boost::asio::ip::udp::endpoint& listen, const acl::Rules& access_rules,
           std::chrono::steady_clock::duration silence_limit);

  // Success once the client ends its TCP connection; otherwise the first
  // receive, send or header error, or "timed out" once the silence limit goes
  // by without a datagram relayed either way. A fragment from the upstream
  // relay, and a datagram too long for the family it is sent on, are dropped.
  boost::asio::awaitable<boost::system::error_code> Run();

 private:
  // The four loops run side by side for the whole association, each on its
  // own socket or timer; the first to end decides, and the others are
  // cancelled. Only the control loop ends with success.
  enum class Loop : std::uint8_t { FromClient, FromRelay, Control, Silence };

  boost::asio::awaitable<boost::system::error_code> RunLoop(Loop loop);
  boost::asio::awaitable<boost::system::error_code> RelayFromClient();
  boost::asio::awaitable<boost::system::error_code> RelayFromUpstream();
  boost::asio::awaitable<boost::system::error_code> DrainControl();
  boost::asio::awaitable<boost::system::error_code> WatchSilence();

  // A datagram relayed either way restarts the silence limit.
  void NoteRelayed() { last_relayed_ = std::chrono::steady_clock::now(); }

  boost::asio::ip::tcp::socket& control_;
  boost::asio::ip::udp::socket& client_socket_;
  boost::asio::ip::udp::socket& relay_socket_;
  const boost::asio::ip::address client_ip_;
  const boost::asio::ip::udp::endpoint listen_;
  const acl::Rules& access_rules_;
  const std::chrono::steady_clock::duration silence_limit_;
  // The source of the first accepted client datagram; fixed from then on.
  std::optional<boost::asio::ip::udp::endpoint> client_address_;
  std::chrono::steady_clock::time_point last_relayed_;
  boost::asio::steady_timer silence_timer_;

  struct DatagramBuffers {
    std::array<std::uint8_t, kDatagramBufferSize> from_client;
    std::array<std::uint8_t, kDatagramBufferSize> from_relay;
  };
  // Left uninitialised, so that the pages a quiet association never fills
  // are never touched.
  std::unique_ptr<DatagramBuffers> buffers_ = std::make_unique_for_overwrite<DatagramBuffers>();
  std::array<std::uint8_t, socks5::kMaxUdpHeaderSize> to_client_header_{};
  std::array<std::uint8_t, 256> discarded_{};
};

}  // namespace quorvan
