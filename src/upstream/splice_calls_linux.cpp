#include "upstream/splice_calls_linux.h"

#include <fcntl.h>
#include <signal.h>

#include <cerrno>
#include <ctime>

namespace quorvan {
namespace {

constexpr unsigned kSpliceFlags = SPLICE_F_MOVE | SPLICE_F_NONBLOCK;

boost::system::result<std::size_t> Outcome(ssize_t n) {
  if (n < 0) return boost::system::error_code(errno, boost::system::system_category());
  return static_cast<std::size_t>(n);
}

// splice into a socket has no MSG_NOSIGNAL: a write to a closed connection
// raises SIGPIPE at the calling thread, whose default ends the process. The
// signal is blocked on this thread for the call and a SIGPIPE the call raised
// is taken back, so the process's own handling of SIGPIPE stays untouched.
class SigpipeHeldBack {
 public:
  SigpipeHeldBack() {
    sigemptyset(&sigpipe_);
    sigaddset(&sigpipe_, SIGPIPE);
    sigset_t pending;
    sigemptyset(&pending);
    already_pending_ = sigpending(&pending) == 0 && sigismember(&pending, SIGPIPE) == 1;
    if (!already_pending_) pthread_sigmask(SIG_BLOCK, &sigpipe_, &previous_);
  }
  ~SigpipeHeldBack() {
    if (already_pending_) return;
    if (raised_) {
      const timespec no_wait{};
      while (sigtimedwait(&sigpipe_, nullptr, &no_wait) < 0 && errno == EINTR) {
      }
    }
    pthread_sigmask(SIG_SETMASK, &previous_, nullptr);
  }
  SigpipeHeldBack(const SigpipeHeldBack&) = delete;
  SigpipeHeldBack& operator=(const SigpipeHeldBack&) = delete;

  void MayHaveRaised() { raised_ = true; }

 private:
  sigset_t sigpipe_{};
  sigset_t previous_{};
  bool already_pending_ = false;
  bool raised_ = false;
};

}  // namespace

boost::system::result<std::size_t> SpliceIn(int socket, int pipe_write, std::size_t size) {
  return Outcome(::splice(socket, nullptr, pipe_write, nullptr, size, kSpliceFlags));
}

boost::system::result<std::size_t> SpliceOut(int pipe_read, int socket, std::size_t size) {
  SigpipeHeldBack held_back;
  const ssize_t n = ::splice(pipe_read, nullptr, socket, nullptr, size, kSpliceFlags);
  const int error = errno;
  if (n < 0 && error == EPIPE) held_back.MayHaveRaised();
  errno = error;
  return Outcome(n);
}

bool SpliceUnsupported(const boost::system::error_code& error) {
  if (error.category() != boost::system::system_category()) return false;
  const int value = error.value();
  return value == EINVAL || value == ENOSYS || value == EOPNOTSUPP;
}

}  // namespace quorvan
