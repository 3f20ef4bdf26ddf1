#include <sys/socket.h>
#include <sys/stat.h>

#include <cerrno>
#include <chrono>
#include <thread>

#include "common/unique_fd_posix.h"
#include "service/pipe_endpoint_posix.h"
#include "service/pipe_port.h"
#include "service/seqpacket_posix.h"

namespace trelvis {
namespace {

// Owner and group may connect (connecting needs write permission).
constexpr mode_t kSocketMode = 0660;

class SocketConnection final : public PipeConnection {
 public:
  explicit SocketConnection(UniqueFd fd) : fd_(std::move(fd)) {}

  PipeReadResult ReadMessage(std::span<char> buffer) override {
    const ReceivedMessage received = trelvis::ReceiveMessage(fd_.Get(), buffer);
    if (received.error == ECONNRESET) return {.clientClosed = true, .error = received.error};
    if (received.error != 0) return {.error = received.error};
    if (received.length == 0) return {.clientClosed = true};
    if (received.length > buffer.size()) return {.error = EMSGSIZE};
    return {.bytes = received.length};
  }

  std::optional<std::string> WriteMessage(std::span<const char> message) override {
    return SendMessage(fd_.Get(), message);
  }

  // A message already sent stays readable by the peer after the close.
  void Disconnect() override { fd_.Reset(); }

 private:
  UniqueFd fd_;
};

bool ServerAnswers(const sockaddr_un& address) {
  const UniqueFd probe(::socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0));
  return probe.Valid() &&
         ::connect(probe.Get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
}

bool IsSocket(const std::string& path) {
  struct stat status {};
  return ::lstat(path.c_str(), &status) == 0 && S_ISSOCK(status.st_mode);
}

class SocketListener final : public PipeListener {
 public:
  explicit SocketListener(std::string path) : path_(std::move(path)) {}

  ~SocketListener() override {
    if (listening_.Valid()) ::unlink(path_.c_str());
  }

  std::int32_t CreateInstance() override { return listening_.Valid() ? 0 : Listen(); }

  std::unique_ptr<PipeConnection> WaitForClient() override {
    for (;;) {
      UniqueFd client(::accept4(listening_.Get(), nullptr, nullptr, SOCK_CLOEXEC));
      if (client.Valid()) return std::make_unique<SocketConnection>(std::move(client));
      if (errno == EINTR || errno == ECONNABORTED) continue;
      // Out of descriptors or memory: pause so that the accept loop does not spin.
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
      return nullptr;
    }
  }

 private:
  std::int32_t Listen() {
    const auto address = PipeSocketAddress(path_);
    if (!address) return ENAMETOOLONG;
    UniqueFd fd(::socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0));
    if (!fd.Valid()) return errno;
    const auto* raw = reinterpret_cast<const sockaddr*>(&*address);
    if (::bind(fd.Get(), raw, sizeof *address) != 0) {
      if (errno != EADDRINUSE) return errno;
      // Like a first pipe instance: never take over a name another server
      // answers on, and never remove anything but a stale socket.
      if (!IsSocket(path_) || ServerAnswers(*address)) return EADDRINUSE;
      ::unlink(path_.c_str());
      if (::bind(fd.Get(), raw, sizeof *address) != 0) return errno;
    }
    if (::chmod(path_.c_str(), kSocketMode) != 0 || ::listen(fd.Get(), SOMAXCONN) != 0) {
      const int error = errno;
      ::unlink(path_.c_str());
      return error;
    }
    listening_ = std::move(fd);
    return 0;
  }

  std::string path_;
  UniqueFd listening_;
};

}  // namespace

std::unique_ptr<PipeListener> MakePipeListener(std::string_view pipeName) {
  return std::make_unique<SocketListener>(PipeSocketPath(pipeName));
}

}  // namespace trelvis
