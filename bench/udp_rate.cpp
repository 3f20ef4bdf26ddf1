/*
 * Measures how many datagrams per second a SOCKS5 UDP relay carries to an echo endpoint and back.
 * MeasureUdpAssociate asks for the relay over a TCP control connection, connects a UDP socket to
 * it and lets WindowedExchange keep up to kDatagramWindow numbered datagrams in flight. Each
 * number indexes a slot and a send time, from which answers and timeouts become the counts.
 * Sending and receiving share one thread, so this state needs no lock.
 */
#include "udp_rate.h"

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <vector>

#include <fmt/format.h>

#include "base/target_address.h"
#include "bench_error.h"
#include "bench_limits.h"
#include "client_socket.h"
#include "socks5/udp_header.h"
#include "socks5_client.h"

namespace zeq::bench {
namespace {

namespace asio = boost::asio;
namespace socks5 = quorvan::socks5;
using Clock = std::chrono::steady_clock;
using udp = asio::ip::udp;

// A UDP socket on 127.0.0.1 that exchanges datagrams with one relay only.
class RelaySocket {
 public:
  // Connecting a UDP socket makes the kernel drop datagrams from other senders and lets send() and
  // recv() go without an address. The relay must be an IPv4 endpoint, as the socket is AF_INET.
  explicit RelaySocket(const udp::endpoint& relay) : fd_(socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0)) {
    if (fd_ < 0) ThrowSystemError("UDP socket");
    const udp::endpoint local(asio::ip::address_v4::loopback(), 0);
    if (bind(fd_, local.data(), static_cast<socklen_t>(local.size())) != 0) ThrowSystemError("UDP bind");
    if (connect(fd_, relay.data(), static_cast<socklen_t>(relay.size())) != 0) ThrowSystemError("UDP connect");
  }
  RelaySocket(const RelaySocket&) = delete;
  RelaySocket& operator=(const RelaySocket&) = delete;
  ~RelaySocket() { close(fd_); }

  void Send(std::span<const std::uint8_t> datagram) {
    // A full socket buffer drops the datagram like the network would.
    if (send(fd_, datagram.data(), datagram.size(), 0) < 0 && errno != ENOBUFS && errno != EAGAIN &&
        errno != ECONNREFUSED)
      ThrowSystemError("UDP send");
  }

  // Waits up to `timeout` for a datagram; an empty span when none came.
  std::span<const std::uint8_t> Receive(std::chrono::nanoseconds timeout, std::span<std::uint8_t> buffer) {
    pollfd readable{.fd = fd_, .events = POLLIN, .revents = 0};
    const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(timeout);
    // timespec takes whole seconds and the remainder apart: 1.25 s becomes tv_sec 1 and tv_nsec
    // 250,000,000.
    const timespec wait{.tv_sec = static_cast<time_t>(seconds.count()),
                        .tv_nsec = static_cast<long>((timeout - seconds).count())};
    const int ready = ppoll(&readable, 1, &wait, nullptr);
    if (ready < 0 && errno != EINTR) ThrowSystemError("ppoll");
    if (ready <= 0) return {};
    const ssize_t n = recv(fd_, buffer.data(), buffer.size(), MSG_DONTWAIT);
    // A refusal seen here belongs to an earlier send, and a signal or an empty queue is no
    // failure, so the caller just gets an empty span and waits again.
    if (n < 0 && (errno == EAGAIN || errno == ECONNREFUSED || errno == EINTR)) return {};
    if (n < 0) ThrowSystemError("UDP recv");
    return buffer.first(static_cast<std::size_t>(n));
  }

 private:
  int fd_;
};

udp::endpoint AssociateRelay(ClientSocket& control, const asio::ip::tcp::endpoint& socks_server) {
  const auto reply = Socks5Request(control, socks5::Command::UdpAssociate,
                                   quorvan::TargetAddress(asio::ip::tcp::endpoint(asio::ip::address_v4::any(), 0)));
  if (const auto error = socks5::ReplyError(reply.code))
    throw Unsupported(fmt::format("UDP ASSOCIATE refused: {}", error.message()));
  if (reply.bound.IsDomain()) throw BenchError("UDP ASSOCIATE named its relay by a domain name");
  const auto& bound = reply.bound.Endpoint();
  // An unspecified address means the server's own (RFC 1928 section 6).
  const auto address = bound.address().is_unspecified() ? socks_server.address() : bound.address();
  return {address, bound.port()};
}

// A slot goes from Unsent to InFlight, then to Answered or Lost; a late answer moves Lost to
// Answered. Unsent comes first so that value-initialised slots start there.
enum class Slot : std::uint8_t { Unsent, InFlight, Answered, Lost };

// A sliding window over sequence numbers. Those from next_ up are unsent, those below oldest_ are
// settled, and in_flight_ equals the number of InFlight slots between the two.
class WindowedExchange {
 public:
  WindowedExchange(RelaySocket& relay, const udp::endpoint& echo) : relay_(relay), slots_(kMaxDatagrams) {
    const auto header = socks5::EncodeUdpHeader(quorvan::TargetAddress::FromUdp(echo), header_);
    if (!header) throw BenchError(fmt::format("UDP header: {}", header.error().message()));
    header_size_ = *header;
    datagram_.assign(header_.begin(), header_.begin() + static_cast<std::ptrdiff_t>(header_size_));
    // Header and filler are built once and SendNext overwrites only the sequence number, so
    // kDatagramPayload must be at least 8.
    datagram_.resize(header_size_ + kDatagramPayload, 0x3C);
    sent_at_.reserve(kMaxDatagrams);
  }

  DatagramResult Run() {
    const auto start = Clock::now();
    const auto send_until = start + kDatagramTime;
    std::array<std::uint8_t, 2048> buffer{};
    for (;;) {
      auto now = Clock::now();
      while (in_flight_ < kDatagramWindow && next_ < kMaxDatagrams && now < send_until) SendNext(now);
      ExpireOverdue(now);
      if (in_flight_ == 0) {
        // Sending has its own deadline, but the run goes on until the last datagram is answered or
        // expires.
        if (next_ >= kMaxDatagrams || now >= send_until) break;
        continue;
      }
      // Send times rise with the number, so oldest_ expires next. Sent at 100 ms with a timeout
      // of, say, 200 ms, it leaves 50 ms to wait at 250 ms.
      const auto wait = sent_at_[oldest_] + kDatagramLossTimeout - now;
      const auto datagram =
          relay_.Receive(std::max<std::chrono::nanoseconds>(wait, std::chrono::nanoseconds(0)), buffer);
      if (!datagram.empty()) Answer(datagram);
    }
    const std::chrono::duration<double> elapsed = Clock::now() - start;
    if (answered_ == 0) throw BenchError("no datagram came back through the relay");
    return {.answered_per_second = static_cast<double>(answered_) / elapsed.count(),
            .sent = next_,
            .lost = lost_,
            .late = late_};
  }

 private:
  // The number is copied in host byte order, and Answer reads it back the same way. The slot is
  // marked even if the socket dropped the datagram, which then counts as lost after the timeout.
  void SendNext(Clock::time_point now) {
    std::memcpy(datagram_.data() + header_size_, &next_, sizeof next_);
    relay_.Send(datagram_);
    sent_at_.push_back(now);
    slots_[next_] = Slot::InFlight;
    ++next_;
    ++in_flight_;
  }

  void ExpireOverdue(Clock::time_point now) {
    // Answers may come out of order: with 5 in flight and 6 and 7 answered, oldest_ stays at 5
    // until that is settled, then steps over the other two to 8.
    while (oldest_ < next_ && (slots_[oldest_] != Slot::InFlight || now - sent_at_[oldest_] >= kDatagramLossTimeout)) {
      if (slots_[oldest_] == Slot::InFlight) {
        slots_[oldest_] = Slot::Lost;
        ++lost_;
        --in_flight_;
      }
      ++oldest_;
    }
  }

  void Answer(std::span<const std::uint8_t> datagram) {
    socks5::UdpHeader header;
    const auto header_size = socks5::ParseUdpHeader(datagram, header);
    if (!header_size || datagram.size() != *header_size + kDatagramPayload) return;
    std::uint64_t sequence = 0;
    std::memcpy(&sequence, datagram.data() + *header_size, sizeof sequence);
    // Keeps a number that was not sent from being used as an index.
    if (sequence >= next_) return;
    // A late answer does not undo the loss; it only tells slowness from drops.
    if (slots_[sequence] == Slot::Lost) {
      slots_[sequence] = Slot::Answered;
      ++late_;
      return;
    }
    // A repeated answer finds its slot Answered and is ignored, so a duplicate neither raises the
    // rate nor lowers in_flight_ twice.
    if (slots_[sequence] != Slot::InFlight) return;
    slots_[sequence] = Slot::Answered;
    ++answered_;
    --in_flight_;
  }

  RelaySocket& relay_;
  std::array<std::uint8_t, socks5::kMaxUdpHeaderSize> header_{};
  std::size_t header_size_ = 0;
  std::vector<std::uint8_t> datagram_;
  std::vector<Slot> slots_;
  std::vector<Clock::time_point> sent_at_;
  std::uint64_t next_ = 0;
  std::uint64_t oldest_ = 0;
  std::uint64_t answered_ = 0;
  std::uint64_t lost_ = 0;
  std::uint64_t late_ = 0;
  std::size_t in_flight_ = 0;
};

}  // namespace

DatagramResult MeasureUdpAssociate(const asio::ip::tcp::endpoint& socks_server, const udp::endpoint& echo) {
  // The association lives as long as this control connection.
  auto control = ClientSocket::Connect(socks_server);
  RelaySocket relay(AssociateRelay(control, socks_server));
  return WindowedExchange(relay, echo).Run();
}

}  // namespace zeq::bench
