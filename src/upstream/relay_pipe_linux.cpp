#include "upstream/relay_pipe_linux.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

namespace quorvan {
namespace {

// Enough for the tunnels of one worker that are busy at the same moment; each
// cached pipe keeps two descriptors from the accept loop.
constexpr std::size_t kCachedPipes = 4;

// Four times the default: a chunk of a bulk transfer moves in one call. The
// kernel may refuse it (a user over its pipe page quota), which leaves the
// pipe at the size it has.
constexpr int kPipeSize = 256 * 1024;

boost::system::error_code LastError() { return {errno, boost::system::system_category()}; }

}  // namespace

void ClosePipe(const PipeEnds& pipe) {
  ::close(pipe.read);
  ::close(pipe.write);
}

RelayPipeCache::~RelayPipeCache() {
  for (const PipeEnds& pipe : cached_) ClosePipe(pipe);
}

boost::system::result<PipeEnds> RelayPipeCache::Take() {
  {
    const std::lock_guard lock(mutex_);
    if (!cached_.empty()) {
      const PipeEnds pipe = cached_.back();
      cached_.pop_back();
      return pipe;
    }
  }
  int ends[2];
  if (::pipe2(ends, O_NONBLOCK | O_CLOEXEC) != 0) return LastError();
  PipeEnds pipe{ends[0], ends[1], 0};
  (void)::fcntl(pipe.write, F_SETPIPE_SZ, kPipeSize);
  const int capacity = ::fcntl(pipe.write, F_GETPIPE_SZ);
  if (capacity <= 0) {
    const auto error = LastError();
    ClosePipe(pipe);
    return error;
  }
  pipe.capacity = static_cast<std::size_t>(capacity);
  return pipe;
}

void RelayPipeCache::Give(PipeEnds pipe) {
  {
    const std::lock_guard lock(mutex_);
    if (directions_ > 0 && cached_.size() < kCachedPipes) {
      cached_.push_back(pipe);
      return;
    }
  }
  ClosePipe(pipe);
}

void RelayPipeCache::Join() {
  const std::lock_guard lock(mutex_);
  ++directions_;
}

void RelayPipeCache::Leave() {
  std::vector<PipeEnds> closing;
  {
    const std::lock_guard lock(mutex_);
    if (--directions_ == 0) closing.swap(cached_);
  }
  for (const PipeEnds& pipe : closing) ClosePipe(pipe);
}

RelayPipe::~RelayPipe() {
  if (held_ == 0) {
    cache_->Give(ends_);
  } else {
    ClosePipe(ends_);
  }
}

}  // namespace quorvan
