#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <limits>
#include <mutex>
#include <thread>

#include "common/unique_fd_posix.h"
#include "service/pipe_endpoint_posix.h"
#include "service/pipe_port.h"
#include "service/seqpacket_posix.h"

namespace trelvis {
namespace {

// Owner and group may connect (connecting needs write permission).
constexpr mode_t kSocketMode = 0660;

// 0 once the descriptor is ready for the events, ETIMEDOUT after the bound,
// or the errno of the failed wait.
int WaitUntilReady(int fd, short events, std::chrono::milliseconds bound) {
  const auto deadline = std::chrono::steady_clock::now() + bound;
  for (;;) {
    const auto left =
        std::chrono::ceil<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    pollfd watched{.fd = fd, .events = events, .revents = 0};
    const int ready = ::poll(&watched, 1,
                             static_cast<int>(std::clamp<std::int64_t>(
                                 left.count(), 0, std::numeric_limits<int>::max())));
    if (ready > 0) return 0;
    if (ready == 0) return ETIMEDOUT;
    if (errno != EINTR) return errno;
  }
}

class SocketConnection final : public PipeConnection {
 public:
  explicit SocketConnection(UniqueFd fd) : fd_(std::move(fd)) {}

  // A shutdown wakes the wait: the socket then reads as closed.
  PipeReadResult ReadMessage(std::span<char> buffer, std::chrono::milliseconds bound) override {
    if (const int error = WaitUntilReady(fd_.Get(), POLLIN, bound); error == ETIMEDOUT) {
      return {.timedOut = true};
    } else if (error != 0) {
      return {.error = error};
    }
    const ReceivedMessage received = trelvis::ReceiveMessage(fd_.Get(), buffer);
    if (received.error == ECONNRESET) return {.clientClosed = true, .error = received.error};
    if (received.error != 0) return {.error = received.error};
    if (received.length == 0) return {.clientClosed = true};
    if (received.length > buffer.size()) return {.error = EMSGSIZE};
    return {.bytes = received.length};
  }

  // A send waits for room in the client's queue for at most the bound.
  std::optional<std::string> WriteMessage(std::span<const char> message,
                                          std::chrono::milliseconds bound) override {
    const auto seconds = std::chrono::floor<std::chrono::seconds>(bound);
    const timeval timeout{.tv_sec = seconds.count(),
                          .tv_usec = std::chrono::microseconds(bound - seconds).count()};
    ::setsockopt(fd_.Get(), SOL_SOCKET, SO_SNDTIMEO, &timeout, sizeof timeout);
    return SendMessage(fd_.Get(), message);
  }

  // A message already sent stays readable by the peer after the close.
  void Disconnect() override {
    const std::lock_guard lock(closing_);
    fd_.Reset();
  }

  void Shutdown() override {
    const std::lock_guard lock(closing_);
    if (fd_.Valid()) ::shutdown(fd_.Get(), SHUT_RDWR);
  }

 private:
  // Keeps a shutdown from reaching a descriptor number reused after the close.
  std::mutex closing_;
  UniqueFd fd_;
};

// A server holds the lock file beside its socket for as long as it listens.
// Taking it is how a starting server tells a live one from a stale socket;
// a connection would be taken by the live server for a client that left.
// Null with the error code when the lock cannot be had.
UniqueFd LockServerName(const std::string& socketPath, std::int32_t& error) {
  UniqueFd lock(::open((socketPath + ".lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600));
  if (!lock.Valid()) {
    error = errno;
    return lock;
  }
  if (::flock(lock.Get(), LOCK_EX | LOCK_NB) != 0) {
    error = errno == EWOULDBLOCK ? EADDRINUSE : errno;
    lock.Reset();
  }
  return lock;
}

bool IsSocket(const std::string& path) {
  struct stat status {};
  return ::lstat(path.c_str(), &status) == 0 && S_ISSOCK(status.st_mode);
}

class SocketListener final : public PipeListener {
 public:
  explicit SocketListener(std::string path) : path_(std::move(path)) {}

  // The socket goes while the lock is still held, so that it never removes
  // the socket of a server that started after this one.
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
    std::int32_t lockError = 0;
    UniqueFd lock = LockServerName(path_, lockError);
    if (!lock.Valid()) return lockError;
    UniqueFd fd(::socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0));
    if (!fd.Valid()) return errno;
    const auto* raw = reinterpret_cast<const sockaddr*>(&*address);
    if (::bind(fd.Get(), raw, sizeof *address) != 0) {
      if (errno != EADDRINUSE) return errno;
      // Like a first pipe instance: with the lock held no other server owns
      // the name, so a socket there is stale; anything else is left alone.
      if (!IsSocket(path_)) return EADDRINUSE;
      ::unlink(path_.c_str());
      if (::bind(fd.Get(), raw, sizeof *address) != 0) return errno;
    }
    if (::chmod(path_.c_str(), kSocketMode) != 0 || ::listen(fd.Get(), SOMAXCONN) != 0) {
      const int error = errno;
      ::unlink(path_.c_str());
      return error;
    }
    lock_ = std::move(lock);
    listening_ = std::move(fd);
    return 0;
  }

  std::string path_;
  // Declared first so that it goes last: released after the socket is removed.
  UniqueFd lock_;
  UniqueFd listening_;
};

}  // namespace

std::unique_ptr<PipeListener> MakePipeListener(std::string_view pipeName) {
  return std::make_unique<SocketListener>(PipeSocketPath(pipeName));
}

}  // namespace trelvis
