#include "socks2socks/udp_relay.h"

#include <span>
#include <string_view>
#include <tuple>

#include <boost/asio/bind_cancellation_slot.hpp>
#include <boost/asio/buffer.hpp>
#include <boost/asio/cancellation_signal.hpp>
#include <boost/asio/cancellation_type.hpp>
#include <boost/asio/error.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>

#include "acl/host_name_bytes.h"
#include "base/as_tuple.h"
#include "base/error_text.h"
#include "base/exception_error.h"
#include "base/log.h"
#include "base/side_by_side.h"
#include "base/target_address.h"
#include "base/timed_out.h"
#include "base/traffic_counters.h"
#include "listen/socket_io_now.h"
#include "listen/would_block.h"
#include "socks2socks/udp_relay_error.h"

namespace quorvan {
namespace {

namespace asio = boost::asio;
using boost::system::error_code;
using tcp = asio::ip::tcp;
using udp = asio::ip::udp;

// A send bound to no cancellation slot: a datagram taken off one socket is
// passed on whatever the other loops do, so ending the association never
// drops one half relayed.
auto Finishing() { return asio::bind_cancellation_slot(asio::cancellation_slot(), kAsTuple); }

error_code Aborted() { return asio::error::make_error_code(asio::error::operation_aborted); }

// Datagrams a loop takes off its socket at once, without a pass through the
// scheduler, before it waits again: a busy association must not starve the
// others on its thread.
constexpr int kImmediateReceives = 16;

// A datagram that is already waiting is taken at once; only when none is, or
// when the loop has taken its share, does it wait for the next.
asio::awaitable<std::tuple<error_code, std::size_t>> ReceiveFrom(udp::socket& socket, asio::mutable_buffer buffer,
                                                                 udp::endpoint& source, int& immediate_left) {
  if (immediate_left > 0) {
    --immediate_left;
    error_code error;
    const std::size_t length = socket.receive_from(buffer, source, 0, error);
    if (!WouldBlock(error)) co_return std::tuple{error, length};
  }
  immediate_left = kImmediateReceives;
  co_return co_await socket.async_receive_from(buffer, source, kAsTuple);
}

// Each send goes out at once when the socket has room, and waits for it
// otherwise.
asio::awaitable<error_code> Send(udp::socket& connected, asio::const_buffer datagram) {
  error_code error;
  connected.send(datagram, 0, error);
  if (!WouldBlock(error)) co_return error;
  auto [send_error, sent] = co_await connected.async_send(datagram, Finishing());
  co_return send_error;
}

asio::awaitable<error_code> SendTo(udp::socket& socket, const std::array<asio::const_buffer, 2>& datagram,
                                   const udp::endpoint& destination) {
  error_code error;
  socket.send_to(datagram, destination, 0, error);
  if (!WouldBlock(error)) co_return error;
  auto [send_error, sent] = co_await socket.async_send_to(datagram, destination, Finishing());
  co_return send_error;
}

// Checked before each receive: one started after the cancellation was
// signalled would never be cancelled.
bool Cancelled(const asio::cancellation_state& state) { return state.cancelled() != asio::cancellation_type::none; }

// A datagram longer than UDP carries on the outgoing socket's family (an IPv6
// one passed on over IPv4) is dropped, not the association.
// `direction` is "->" or "<-", as in the Trace records of the two loops.
bool DroppedAsTooLong(const error_code& send_error, const udp::endpoint& client, std::string_view direction,
                      const TargetAddress& remote) {
  if (send_error != asio::error::message_size) return false;
  QUORVAN_LOG(Debug, log::kSocksTarget, "[UDP] {} {} {} dropped: {}", EndpointText(client), direction,
              remote.ToString(), ErrorText(send_error));
  return true;
}

}  // namespace

UdpRelay::UdpRelay(tcp::socket& control, udp::socket& client_socket, udp::socket& relay_socket,
                   const asio::ip::address& client_ip, const udp::endpoint& listen, const acl::Rules& access_rules,
                   std::chrono::steady_clock::duration silence_limit)
    : control_(control),
      client_socket_(client_socket),
      relay_socket_(relay_socket),
      client_ip_(client_ip),
      listen_(listen),
      access_rules_(access_rules),
      silence_limit_(silence_limit),
      silence_timer_(client_socket.get_executor()) {}

asio::awaitable<error_code> UdpRelay::Run() {
  // The loops try each receive and send at once before they wait.
  if (error_code error = MakeNonBlocking(client_socket_)) co_return error;
  if (error_code error = MakeNonBlocking(relay_socket_)) co_return error;
  NoteRelayed();
  const OpenTrafficCount open_association(TrafficCounter::OpenUdpAssociations);
  co_return ErrorOf(co_await FirstTaskEnd(RunLoop(Loop::FromClient), RunLoop(Loop::FromRelay), RunLoop(Loop::Control),
                                          RunLoop(Loop::Silence)));
}

asio::awaitable<error_code> UdpRelay::RunLoop(Loop loop) {
  // Cancellation shows as operation_aborted values instead of exceptions.
  co_await asio::this_coro::throw_if_cancelled(false);
  switch (loop) {
    case Loop::FromClient: co_return co_await RelayFromClient();
    case Loop::FromRelay: co_return co_await RelayFromUpstream();
    case Loop::Control: co_return co_await DrainControl();
    case Loop::Silence: co_return co_await WatchSilence();
  }
  co_return Aborted();
}

asio::awaitable<error_code> UdpRelay::RelayFromClient() {
  int immediate_left = kImmediateReceives;
  for (;;) {
    if (Cancelled(co_await asio::this_coro::cancellation_state)) co_return Aborted();
    udp::endpoint source;
    auto [receive_error, length] =
        co_await ReceiveFrom(client_socket_, asio::buffer(buffers_->from_client), source, immediate_left);
    if (receive_error) co_return receive_error;
    // RFC 1928 section 7: datagrams from any other host are dropped unseen.
    if (source.address() != client_ip_) continue;

    const std::span<const std::uint8_t> datagram(buffers_->from_client.data(), length);
    socks5::UdpHeader header;
    auto header_size = socks5::ParseUdpHeader(datagram, header);
    if (!header_size) co_return header_size.error();
    if (header.fragment != 0) co_return socks5::Error::FragmentNotSupported;
    if (!client_address_) client_address_ = source;
    QUORVAN_LOG(Trace, log::kSocksTarget, "[UDP] {} -> {} incoming packet size {}", EndpointText(source),
                header.destination.ToString(), datagram.size() - *header_size);
    // Dropped datagrams relay nothing, so they leave the silence limit running.
    if (acl::IsUnusableName(header.destination)) {
      QUORVAN_LOG(Debug, log::kSocksTarget, "[UDP] {} -> \"{}\" dropped: {}", EndpointText(source),
                  header.destination.ToString(), acl::kUnusableNameReason);
      continue;
    }
    if (const acl::Rule* rule = access_rules_.DenyingRule(header.destination)) {
      QUORVAN_LOG(Debug, log::kSocksTarget, "[UDP] {} -> {} dropped: access denied (acl line {})", EndpointText(source),
                  header.destination.ToString(), rule->line);
      Count(TrafficCounter::DeniedByRules);
      continue;
    }

    // RSV and FRAG are zero, so the datagram already is what the upstream
    // relay expects: the header naming the destination (unresolved), then the
    // payload.
    const error_code send_error = co_await Send(relay_socket_, asio::buffer(datagram.data(), datagram.size()));
    if (DroppedAsTooLong(send_error, source, "->", header.destination)) continue;
    if (send_error) co_return send_error;
    NoteRelayed();
    Count(TrafficCounter::BytesFromClients, datagram.size() - *header_size);
  }
}

asio::awaitable<error_code> UdpRelay::RelayFromUpstream() {
  int immediate_left = kImmediateReceives;
  for (;;) {
    if (Cancelled(co_await asio::this_coro::cancellation_state)) co_return Aborted();
    udp::endpoint relay;
    auto [receive_error, length] =
        co_await ReceiveFrom(relay_socket_, asio::buffer(buffers_->from_relay), relay, immediate_left);
    if (receive_error) co_return receive_error;

    const std::span<const std::uint8_t> datagram(buffers_->from_relay.data(), length);
    socks5::UdpHeader header;
    auto header_size = socks5::ParseUdpHeader(datagram, header);
    if (!header_size) co_return header_size.error();
    // RFC 1928 section 7: without reassembly, a fragment is dropped.
    if (header.fragment != 0) {
      QUORVAN_LOG(Debug, log::kSocksTarget, "[UDP] {} <- {} dropped: fragment {}", EndpointText(relay),
                  header.destination.ToString(), header.fragment);
      continue;
    }
    if (!client_address_) co_return UdpRelayError::IncomingAddressNotSet;
    QUORVAN_LOG(Trace, log::kSocksTarget, "[UDP] {} <- {} feedback to incoming", EndpointText(*client_address_),
                header.destination.ToString());

    auto to_client_header_size = socks5::EncodeUdpHeader(header.destination, to_client_header_);
    if (!to_client_header_size) co_return to_client_header_size.error();
    const auto payload = datagram.subspan(*header_size);
    const std::array<asio::const_buffer, 2> to_client{asio::buffer(to_client_header_.data(), *to_client_header_size),
                                                      asio::buffer(payload.data(), payload.size())};
    const error_code send_error = co_await SendTo(client_socket_, to_client, *client_address_);
    if (DroppedAsTooLong(send_error, *client_address_, "<-", header.destination)) continue;
    if (send_error) co_return send_error;
    NoteRelayed();
    Count(TrafficCounter::BytesToClients, payload.size());
  }
}

// Whatever the client sends on its TCP connection now is meaningless; only
// its end matters, and how it ended is not reported.
asio::awaitable<error_code> UdpRelay::DrainControl() {
  for (;;) {
    if (Cancelled(co_await asio::this_coro::cancellation_state)) co_return Aborted();
    auto [error, count] = co_await control_.async_read_some(asio::buffer(discarded_), kAsTuple);
    if (error == asio::error::operation_aborted) co_return error;
    if (error) break;
  }
  QUORVAN_LOG(Trace, log::kSocksTarget, "[UDP] {} listener closed", EndpointText(listen_));
  co_return error_code{};
}

// Wakes once per limit at most, whatever the datagram rate: relaying only
// moves the time stamp that the next wake-up looks at.
asio::awaitable<error_code> UdpRelay::WatchSilence() {
  for (;;) {
    silence_timer_.expires_at(last_relayed_ + silence_limit_);
    auto [error] = co_await silence_timer_.async_wait(kAsTuple);
    if (error) co_return error;
    if (std::chrono::steady_clock::now() - last_relayed_ >= silence_limit_) co_return TimedOutError();
  }
}

}  // namespace quorvan
