#include "service/seqpacket_posix.h"

#include <sys/socket.h>

#include <cerrno>

#include "common/system_error_text.h"

namespace trelvis {

ReceivedMessage ReceiveMessage(int fd, std::span<char> buffer) {
  for (;;) {
    const ssize_t n = ::recv(fd, buffer.data(), buffer.size(), MSG_TRUNC);
    if (n >= 0) return {static_cast<std::size_t>(n), 0};
    if (errno != EINTR) return {0, errno};
  }
}

std::optional<std::string> SendMessage(int fd, std::span<const char> message) {
  for (;;) {
    // MSG_NOSIGNAL: a peer that has gone is an error to report, not a SIGPIPE.
    const ssize_t n = ::send(fd, message.data(), message.size(), MSG_NOSIGNAL);
    if (n >= 0 && static_cast<std::size_t>(n) == message.size()) return std::nullopt;
    if (n >= 0) return "the message was sent in part";
    if (errno != EINTR) return SystemErrorTextUtf8(errno);
  }
}

}  // namespace trelvis
