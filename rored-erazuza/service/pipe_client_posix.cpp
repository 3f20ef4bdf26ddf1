#include <sys/socket.h>

#include <array>
#include <cerrno>

#include "common/system_error_text.h"
#include "common/unique_fd_posix.h"
#include "service/pipe_client.h"
#include "service/pipe_endpoint_posix.h"
#include "service/seqpacket_posix.h"

namespace trelvis {
namespace {

constexpr std::size_t kReplyCapacity = 4096;

class SocketClient final : public PipeClientConnection {
 public:
  explicit SocketClient(UniqueFd fd) : fd_(std::move(fd)) {}

  std::optional<std::string> WriteMessage(std::string_view message) override {
    return SendMessage(fd_.Get(), message);
  }

  PipeReply ReadMessage() override {
    std::array<char, kReplyCapacity> buffer{};
    const ReceivedMessage received = ReceiveMessage(fd_.Get(), buffer);
    // The server's close shows up either as a reset or as a receive of zero bytes without an
    // error, so both count as closed and not as failed.
    if (received.error == ECONNRESET || (received.error == 0 && received.length == 0)) {
      return {PipeReply::Status::kClosedByServer, {}};
    }
    if (received.error != 0) {
      return {PipeReply::Status::kFailed, SystemErrorTextUtf8(received.error)};
    }
    // A length above the buffer means the message did not fit: a reply of 5000 bytes fails instead
    // of being returned cut to 4096.
    if (received.length > buffer.size()) {
      return {PipeReply::Status::kFailed, "the reply is too long"};
    }
    return {PipeReply::Status::kReply, std::string(buffer.data(), received.length)};
  }

 private:
  UniqueFd fd_;
};

}  // namespace

PipeOpenResult ConnectToPipe(std::string_view pipeName, std::uint32_t /*waitMilliseconds*/,
                             ExpectedServer /*server*/) {
  const std::string path = PipeSocketPath(pipeName);
  const auto address = PipeSocketAddress(path);
  if (!address) return {nullptr, "the socket path is too long: " + path};
  UniqueFd fd(::socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0));
  if (!fd.Valid()) return {nullptr, SystemErrorTextUtf8(errno)};
  if (::connect(fd.Get(), reinterpret_cast<const sockaddr*>(&*address), sizeof *address) != 0) {
    return {nullptr, path + ": " + SystemErrorTextUtf8(errno)};
  }
  return {std::make_unique<SocketClient>(std::move(fd)), {}};
}

}  // namespace trelvis
