// Children are started with posix_spawnp; the command line is split by the
// Windows rules first, so a child sees the arguments it would see there.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <string>
#include <vector>

#include "common/console_output.h"
#include "common/text.h"
#include "common/unique_fd_posix.h"
#include "routing/command_line.h"
#include "routing/command_runner.h"

extern char** environ;

namespace trelvis {
namespace {

constexpr int kIdlePollMs = 100;
// After the child has ended, what is still in the pipe arrives within this.
constexpr int kFinalDrainMs = 10;

bool HasExited(pid_t pid) {
  siginfo_t info{};
  return waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOHANG | WNOWAIT) == 0 &&
         info.si_pid == pid;
}

struct DrainOutcome {
  bool wroteToStderr = false;
  bool overran = false;
};

// Reads standard error until the pipe ends, or until the child has ended and
// the pipe stays quiet (a grandchild may hold the pipe open), or until the
// child has run past its deadline.
DrainOutcome DrainStderr(int fd, pid_t pid, std::chrono::steady_clock::time_point deadline) {
  DrainOutcome outcome;
  bool exited = false;
  char chunk[4096];
  for (;;) {
    if (!exited && std::chrono::steady_clock::now() >= deadline) {
      exited = HasExited(pid);
      outcome.overran = !exited;
      if (outcome.overran) return outcome;
    }
    pollfd entry{.fd = fd, .events = POLLIN, .revents = 0};
    const int ready = poll(&entry, 1, exited ? kFinalDrainMs : kIdlePollMs);
    if (ready < 0 && errno == EINTR) continue;
    if (ready < 0) return outcome;
    if (ready == 0) {
      if (exited) return outcome;
      exited = HasExited(pid);
      continue;
    }
    const ssize_t n = read(fd, chunk, sizeof chunk);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return outcome;
    outcome.wroteToStderr = true;
  }
}

std::int32_t WaitForExitCode(pid_t pid) {
  int status = 0;
  while (waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) return -1;
  }
  if (WIFEXITED(status)) return WEXITSTATUS(status);
  return 128 + WTERMSIG(status);
}

// One posix_spawn settings object, destroyed after the spawn.
template <typename Settings, int (*Init)(Settings*), int (*Destroy)(Settings*)>
class SpawnSettings {
 public:
  SpawnSettings() : initError_(Init(&settings_)) {}
  ~SpawnSettings() {
    if (initError_ == 0) Destroy(&settings_);
  }
  SpawnSettings(const SpawnSettings&) = delete;
  SpawnSettings& operator=(const SpawnSettings&) = delete;

  int InitError() const { return initError_; }
  Settings* get() { return &settings_; }

 private:
  Settings settings_;
  int initError_;
};

using SpawnActions = SpawnSettings<posix_spawn_file_actions_t, posix_spawn_file_actions_init,
                                   posix_spawn_file_actions_destroy>;
using SpawnAttributes =
    SpawnSettings<posix_spawnattr_t, posix_spawnattr_init, posix_spawnattr_destroy>;

// Only standard error is captured; the child gets nothing to read and its
// standard output goes nowhere. Each step returns 0 or its error.
int CaptureOnlyStderr(SpawnActions& actions, int stderrWriteEnd) {
  posix_spawn_file_actions_t* const steps = actions.get();
  int error = actions.InitError();
  if (error == 0) error = posix_spawn_file_actions_addopen(steps, 0, "/dev/null", O_RDONLY, 0);
  if (error == 0) error = posix_spawn_file_actions_addopen(steps, 1, "/dev/null", O_WRONLY, 0);
  if (error == 0) error = posix_spawn_file_actions_adddup2(steps, stderrWriteEnd, 2);
  return error;
}

// The service blocks its stop signals in every thread, and the mask and any
// ignored disposition survive exec: without this a tool could not be ended
// by SIGTERM or SIGINT.
int UnblockStopSignals(SpawnAttributes& attributes) {
  sigset_t none;
  sigemptyset(&none);
  sigset_t stopSignals;
  sigemptyset(&stopSignals);
  sigaddset(&stopSignals, SIGTERM);
  sigaddset(&stopSignals, SIGINT);
  int error = attributes.InitError();
  if (error == 0) error = posix_spawnattr_setsigmask(attributes.get(), &none);
  if (error == 0) error = posix_spawnattr_setsigdefault(attributes.get(), &stopSignals);
  constexpr short kFlags = POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF;
  if (error == 0) error = posix_spawnattr_setflags(attributes.get(), kFlags);
  return error;
}

// Starts the child with its standard error on stderrWriteEnd; 0 or the error.
int Spawn(const std::vector<char*>& argv, int stderrWriteEnd, pid_t& pid) {
  SpawnActions actions;
  SpawnAttributes attributes;
  if (const int error = CaptureOnlyStderr(actions, stderrWriteEnd)) return error;
  if (const int error = UnblockStopSignals(attributes)) return error;
  return posix_spawnp(&pid, argv[0], actions.get(), attributes.get(), argv.data(), environ);
}

}  // namespace

std::int32_t RunCommandWithin(std::u16string_view program, std::u16string_view arguments,
                              std::chrono::milliseconds bound) {
  const auto parts = SplitCommandLine(BuildCommandLine(program, arguments));
  std::vector<std::string> args;
  args.reserve(parts.size());
  for (const auto& arg : parts) args.push_back(Utf16ToUtf8(arg));
  std::vector<char*> argv;
  argv.reserve(args.size() + 1);
  for (auto& arg : args) argv.push_back(arg.data());
  argv.push_back(nullptr);

  int pipeEnds[2];
  if (pipe2(pipeEnds, O_CLOEXEC) != 0) return -1;
  const UniqueFd readEnd(pipeEnds[0]);
  UniqueFd writeEnd(pipeEnds[1]);
  pid_t pid = 0;
  const int error = Spawn(argv, writeEnd.Get(), pid);
  // Our copy of the write end must go, or the pipe never reports its end.
  writeEnd.Reset();
  if (error != 0) {
    WriteStdout(FormatText(u"CreateProcess failed (%d).\n", {error}));
    return -1;
  }
  const DrainOutcome drained =
      DrainStderr(readEnd.Get(), pid, std::chrono::steady_clock::now() + bound);
  if (drained.overran) {
    kill(pid, SIGKILL);
    WaitForExitCode(pid);
    WriteStdout(OverrunRecord(program, bound));
    return -1;
  }
  return CommandResult(WaitForExitCode(pid), drained.wroteToStderr);
}

}  // namespace trelvis
