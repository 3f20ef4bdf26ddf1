/*
 * Wraps one blocking socket descriptor, which the object owns and closes. Connect creates it with
 * time-outs set, and the send and receive methods loop over partial transfers and interrupted
 * calls. Reads go through ReceiveSome, which serves put-back bytes before it touches the
 * descriptor.
 */
#include "client_socket.h"

#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <utility>

#include <fmt/format.h>

#include "base/target_address.h"
#include "bench_error.h"
#include "bench_limits.h"

namespace zeq::bench {
namespace {

void SetTimeouts(int fd) {
  // Whole seconds only: 5s becomes tv_sec 5. A limit below one second would become 0, which
  // switches the time-out off.
  const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(kIoTimeout).count();
  const timeval timeout{.tv_sec = static_cast<time_t>(seconds), .tv_usec = 0};
  // SO_SNDTIMEO bounds connect() too.
  if (setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout) != 0 ||
      setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &timeout, sizeof timeout) != 0)
    ThrowSystemError("setsockopt");
}

}  // namespace

ClientSocket ClientSocket::Connect(const boost::asio::ip::tcp::endpoint& endpoint) {
  const int fd = socket(endpoint.protocol().family(), SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) ThrowSystemError("socket");
  // Owns the descriptor from here on, so the throws below close it.
  ClientSocket client(fd);
  SetTimeouts(fd);
  if (connect(fd, endpoint.data(), static_cast<socklen_t>(endpoint.size())) != 0)
    ThrowSystemError(fmt::format("connect to {}", quorvan::EndpointText(endpoint)));
  return client;
}

ClientSocket::ClientSocket(ClientSocket&& other) noexcept
    : fd_(std::exchange(other.fd_, -1)), put_back_(std::move(other.put_back_)) {}

ClientSocket& ClientSocket::operator=(ClientSocket&& other) noexcept {
  if (this != &other) {
    Close();
    // The source is left with -1, so its destructor closes nothing.
    fd_ = std::exchange(other.fd_, -1);
    put_back_ = std::move(other.put_back_);
  }
  return *this;
}

ClientSocket::~ClientSocket() { Close(); }

void ClientSocket::Close() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
}

void ClientSocket::SendAll(std::span<const std::uint8_t> bytes) {
  while (!bytes.empty()) {
    // MSG_NOSIGNAL turns a write to a closed connection into an EPIPE error instead of a SIGPIPE
    // that would end the process.
    const ssize_t sent = send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL);
    if (sent < 0 && errno == EINTR) continue;
    if (sent < 0) ThrowSystemError("send");
    bytes = bytes.subspan(static_cast<std::size_t>(sent));
  }
}

void ClientSocket::SendAll(std::string_view text) {
  SendAll(std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()));
}

std::size_t ClientSocket::ReceiveSome(std::span<std::uint8_t> out) {
  if (!put_back_.empty()) {
    // Returns without calling recv, even when fewer bytes wait than fit: 3 waiting bytes and room
    // for 10 give 3. This keeps a read from blocking while data is at hand.
    const std::size_t n = std::min(out.size(), put_back_.size());
    std::copy_n(put_back_.begin(), n, out.begin());
    put_back_.erase(put_back_.begin(), put_back_.begin() + static_cast<std::ptrdiff_t>(n));
    return n;
  }
  for (;;) {
    const ssize_t received = recv(fd_, out.data(), out.size(), 0);
    if (received < 0 && errno == EINTR) continue;
    if (received < 0) ThrowSystemError("recv");
    return static_cast<std::size_t>(received);
  }
}

void ClientSocket::ReceiveExactly(std::span<std::uint8_t> out) {
  while (!out.empty()) {
    const std::size_t n = ReceiveSome(out);
    if (n == 0) throw BenchError("recv: connection closed by the peer");
    out = out.subspan(n);
  }
}

void ClientSocket::ShutdownSend() {
  if (shutdown(fd_, SHUT_WR) != 0) ThrowSystemError("shutdown");
}

void ClientSocket::PutBack(std::span<const std::uint8_t> bytes) {
  // Inserted in front, because these bytes were read before those still waiting.
  put_back_.insert(put_back_.begin(), bytes.begin(), bytes.end());
}

}  // namespace zeq::bench
