// Whole-message I/O on a SOCK_SEQPACKET socket, the POSIX pipe stand-in.
#pragma once

#include <cstddef>
#include <optional>
#include <span>
#include <string>

namespace trelvis {

struct ReceivedMessage {
  // The message's full length, which exceeds the buffer when it was cut;
  // 0 for an orderly close (or an empty message: the socket cannot tell).
  std::size_t length = 0;
  int error = 0;  // errno of a failed receive
};

ReceivedMessage ReceiveMessage(int fd, std::span<char> buffer);

// The failure's text when the message was not sent whole.
std::optional<std::string> SendMessage(int fd, std::span<const char> message);

}  // namespace trelvis
