/*
 * Runs this executable again as a child and collects its standard output through a pipe. RunSelf
 * spawns the child, drops its own write end, reads until end of stream or the deadline, and then
 * reaps the child. Failures of the child are thrown only after the reaping, so they leave no
 * zombie.
 */
#include "child_process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstring>

#include <fmt/format.h>

#include "bench_error.h"

extern char** environ;

namespace zeq::bench {
namespace {

// Both ends are close-on-exec, so the child keeps only the copy that dup2 puts on its standard
// output.
class Pipe {
 public:
  Pipe() {
    if (pipe2(fds_.data(), O_CLOEXEC) != 0) ThrowSystemError("pipe2");
  }
  Pipe(const Pipe&) = delete;
  Pipe& operator=(const Pipe&) = delete;
  ~Pipe() {
    CloseWriteEnd();
    if (fds_[0] >= 0) close(fds_[0]);
  }
  int ReadEnd() const { return fds_[0]; }
  int WriteEnd() const { return fds_[1]; }
  void CloseWriteEnd() {
    if (fds_[1] >= 0) close(fds_[1]);
    // Marks the end as closed, so that the destructor does not close a reused descriptor number.
    fds_[1] = -1;
  }

 private:
  std::array<int, 2> fds_{-1, -1};
};

pid_t Spawn(const std::vector<std::string>& arguments, const Pipe& output) {
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, output.WriteEnd(), STDOUT_FILENO);
  std::string program = "/proc/self/exe";
  std::vector<char*> argv{program.data()};
  for (const auto& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
  argv.push_back(nullptr);
  pid_t pid = -1;
  // posix_spawn returns the error number itself, so errno is not consulted here.
  const int error = posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (error != 0) throw BenchError(fmt::format("posix_spawn {}: {}", program, std::strerror(error)));
  return pid;
}

// Whatever the child writes until it closes standard output or the deadline.
bool ReadUntilClosed(int fd, std::chrono::steady_clock::time_point deadline, std::string& output) {
  std::array<char, 4096> chunk{};
  for (;;) {
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    // The time left is recomputed each round, so a child that keeps writing cannot extend the
    // deadline.
    if (left.count() <= 0) return false;
    pollfd readable{.fd = fd, .events = POLLIN, .revents = 0};
    const int ready = poll(&readable, 1, static_cast<int>(left.count()));
    if (ready < 0 && errno == EINTR) continue;
    if (ready < 0) ThrowSystemError("poll");
    if (ready == 0) return false;
    const ssize_t n = read(fd, chunk.data(), chunk.size());
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) ThrowSystemError("read");
    if (n == 0) return true;
    output.append(chunk.data(), static_cast<std::size_t>(n));
  }
}

}  // namespace

std::string RunSelf(const std::vector<std::string>& arguments, std::chrono::milliseconds timeout) {
  Pipe output_pipe;
  const pid_t pid = Spawn(arguments, output_pipe);
  // While this process holds a write end, the read end never reports end of stream.
  output_pipe.CloseWriteEnd();
  std::string output;
  const bool finished = ReadUntilClosed(output_pipe.ReadEnd(), std::chrono::steady_clock::now() + timeout, output);
  // Must come before waitpid, which would otherwise block on a child that is still running.
  if (!finished) kill(pid, SIGKILL);
  int status = 0;
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  if (!finished) throw BenchError(fmt::format("child process did not finish within {} s", timeout.count() / 1000));
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
    throw BenchError(fmt::format("child process failed (wait status {})", status));
  return output;
}

}  // namespace zeq::bench
