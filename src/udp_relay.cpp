#include "udp_relay.h"

#include <algorithm>
#include <exception>
#include <variant>

#include <boost/asio/buffer.hpp>
#include <boost/asio/cancellation_type.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/deferred.hpp>
#include <boost/asio/error.hpp>
#include <boost/asio/experimental/awaitable_operators.hpp>
#include <boost/asio/experimental/parallel_group.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>

#include "as_tuple.h"
#include "exception_error.h"
#include "log.h"
#include "target_address.h"
#include "udp_receive.h"
#include "udp_relay_error.h"
#include "upstream_connector.h"

namespace quorvan {
namespace {

namespace asio = boost::asio;
using namespace asio::experimental::awaitable_operators;
using boost::system::error_code;
using tcp = asio::ip::tcp;
using udp = asio::ip::udp;

// Another wait has ended the pass. Checked before starting a wait: one
// started after the cancellation was signalled would never be cancelled.
asio::awaitable<bool> PassDecided() {
  co_return (co_await asio::this_coro::cancellation_state).cancelled() != asio::cancellation_type::none;
}

// Once a datagram is in hand it is relayed whatever the other waits do, so
// that ending a pass never loses a datagram already taken off a socket.
asio::awaitable<void> KeepRelaying() {
  co_await asio::this_coro::reset_cancellation_state([](asio::cancellation_type) {
    return asio::cancellation_type::none;
  });
}

}  // namespace

UdpRelay::UdpRelay(tcp::socket& control, udp::socket& client_socket, udp::socket& relay_socket,
                   asio::ip::address client_ip, udp::endpoint listen)
    : control_(control),
      client_socket_(client_socket),
      relay_socket_(relay_socket),
      client_ip_(client_ip),
      listen_(listen),
      relay_deadline_(client_socket.get_executor()),
      coin_(std::random_device{}()) {}

asio::awaitable<error_code> UdpRelay::Run() {
  for (;;) {
    const PassOutcome outcome = co_await RunPass();
    if (outcome.kind == PassOutcome::Kind::control_closed) co_return error_code{};
    if (outcome.kind == PassOutcome::Kind::failed) co_return outcome.error;
  }
}

// The first wait to complete decides the pass; the group then cancels the
// others and waits for them, so no buffer is in use once it returns. The
// waits start in a random order each pass, so that none is preferred when
// several are ready at once.
asio::awaitable<UdpRelay::PassOutcome> UdpRelay::RunPass() {
  std::array<Wait, 3> order{Wait::from_client, Wait::from_relay, Wait::control_closed};
  std::shuffle(order.begin(), order.end(), coin_);
  auto executor = co_await asio::this_coro::executor;
  auto start = [&](Wait wait) { return asio::co_spawn(executor, RunWait(wait), asio::deferred); };
  std::array waits{start(order[0]), start(order[1]), start(order[2])};
  auto [completion_order, exceptions, outcomes] =
      co_await asio::experimental::make_parallel_group(std::move(waits))
          .async_wait(asio::experimental::wait_for_one(), asio::use_awaitable);

  for (const std::exception_ptr& exception : exceptions) {
    if (exception) co_return PassOutcome{PassOutcome::Kind::failed, ErrorFromException(exception)};
  }
  const PassOutcome& decided = outcomes[completion_order[0]];
  if (decided.kind != PassOutcome::Kind::relayed) co_return decided;
  // A wait that kept relaying after the pass was decided may have failed.
  for (const PassOutcome& outcome : outcomes) {
    if (outcome.kind == PassOutcome::Kind::failed) co_return outcome;
  }
  co_return decided;
}

asio::awaitable<UdpRelay::PassOutcome> UdpRelay::RunWait(Wait wait) {
  // Cancellation shows as operation_aborted values instead of exceptions.
  co_await asio::this_coro::throw_if_cancelled(false);
  std::exception_ptr failure;
  try {
    if (wait == Wait::from_client) co_return co_await RelayFromClient();
    if (wait == Wait::from_relay) co_return co_await RelayFromUpstream();
    co_return co_await DrainControl();
  } catch (...) {
    failure = std::current_exception();
  }
  if (co_await PassDecided()) co_return PassOutcome{};
  co_return PassOutcome{PassOutcome::Kind::failed, ErrorFromException(failure)};
}

asio::awaitable<UdpRelay::PassOutcome> UdpRelay::RelayFromClient() {
  using Kind = PassOutcome::Kind;
  udp::endpoint source;
  boost::system::result<std::size_t> received;
  // RFC 1928 section 7: datagrams from any other host are dropped unseen.
  do {
    received = co_await ReceiveWholeDatagram(client_socket_, from_client_, source);
    if (!received && received.error() == asio::error::operation_aborted) co_return PassOutcome{};
    if (!received) co_return PassOutcome{Kind::failed, received.error()};
  } while (source.address() != client_ip_);
  co_await KeepRelaying();

  const std::span<const std::uint8_t> datagram(from_client_.data(), *received);
  socks5::UdpHeader header;
  auto header_size = socks5::ParseUdpHeader(datagram, header);
  if (!header_size) co_return PassOutcome{Kind::failed, header_size.error()};
  if (header.fragment != 0) co_return PassOutcome{Kind::failed, socks5::Error::fragment_not_supported};
  if (!client_address_) client_address_ = source;
  QUORVAN_LOG(Trace, log::kSocksTarget, "[UDP] {} -> {} incoming packet size {}", EndpointText(source),
              header.destination.ToString(), datagram.size() - *header_size);

  // RSV and FRAG are zero, so the datagram already is what the upstream relay
  // expects: the header naming the destination (unresolved), then the payload.
  auto [send_error, sent] = co_await relay_socket_.async_send(asio::buffer(datagram.data(), datagram.size()), kAsTuple);
  if (send_error) co_return PassOutcome{Kind::failed, send_error};
  co_return PassOutcome{Kind::relayed, {}};
}

asio::awaitable<UdpRelay::PassOutcome> UdpRelay::RelayFromUpstream() {
  using Kind = PassOutcome::Kind;
  if (co_await PassDecided()) co_return PassOutcome{};
  relay_deadline_.expires_after(kRelayWaitLimit);
  udp::endpoint relay;
  auto first = co_await (ReceiveWholeDatagram(relay_socket_, from_relay_, relay) ||
                         relay_deadline_.async_wait(kAsTuple));
  if (first.index() == 1) {
    const auto [deadline_error] = std::get<1>(first);
    if (deadline_error || co_await PassDecided()) co_return PassOutcome{};
    co_return PassOutcome{Kind::failed, TimedOutError()};
  }
  const auto& received = std::get<0>(first);
  if (!received && received.error() == asio::error::operation_aborted) co_return PassOutcome{};
  if (!received) co_return PassOutcome{Kind::failed, received.error()};
  co_await KeepRelaying();

  const std::span<const std::uint8_t> datagram(from_relay_.data(), *received);
  socks5::UdpHeader header;
  auto header_size = socks5::ParseUdpHeader(datagram, header);
  if (!header_size) co_return PassOutcome{Kind::failed, header_size.error()};
  if (!client_address_) co_return PassOutcome{Kind::failed, UdpRelayError::incoming_address_not_set};
  QUORVAN_LOG(Trace, log::kSocksTarget, "[UDP] {} <- {} feedback to incoming", EndpointText(*client_address_),
              header.destination.ToString());

  auto to_client_header_size = socks5::EncodeUdpHeader(header.destination, to_client_header_);
  if (!to_client_header_size) co_return PassOutcome{Kind::failed, to_client_header_size.error()};
  const auto payload = datagram.subspan(*header_size);
  const std::array<asio::const_buffer, 2> to_client{asio::buffer(to_client_header_.data(), *to_client_header_size),
                                                    asio::buffer(payload.data(), payload.size())};
  auto [send_error, sent] = co_await client_socket_.async_send_to(to_client, *client_address_, kAsTuple);
  if (send_error) co_return PassOutcome{Kind::failed, send_error};
  co_return PassOutcome{Kind::relayed, {}};
}

// Whatever the client sends on its TCP connection now is meaningless; only
// its end matters, and how it ended is not reported.
asio::awaitable<UdpRelay::PassOutcome> UdpRelay::DrainControl() {
  for (;;) {
    if (co_await PassDecided()) co_return PassOutcome{};
    auto [error, count] = co_await control_.async_read_some(asio::buffer(discarded_), kAsTuple);
    if (error == asio::error::operation_aborted) co_return PassOutcome{};
    if (error) break;
  }
  QUORVAN_LOG(Trace, log::kSocksTarget, "[UDP] {} listener closed", EndpointText(listen_));
  co_return PassOutcome{PassOutcome::Kind::control_closed, {}};
}

}  // namespace quorvan
