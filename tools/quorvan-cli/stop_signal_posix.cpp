#include "stop_signal.h"

#include <pthread.h>
#include <signal.h>

#include <stdexcept>

namespace quorvan::cli {

struct StopSignal::State {
  sigset_t signals;
  sigset_t previous;
  pthread_t waiter;
};

// SIGUSR1 is the wake-up call; it is sent to the waiting thread only. SIGHUP
// stops too: it comes when the terminal that ran the proxy goes away.
StopSignal::StopSignal() : state_(std::make_unique<State>()) {
  sigemptyset(&state_->signals);
  sigaddset(&state_->signals, SIGINT);
  sigaddset(&state_->signals, SIGTERM);
  sigaddset(&state_->signals, SIGHUP);
  sigaddset(&state_->signals, SIGUSR1);
  if (pthread_sigmask(SIG_BLOCK, &state_->signals, &state_->previous) != 0) {
    throw std::runtime_error("cannot block the stop signals");
  }
  state_->waiter = pthread_self();
}

StopSignal::~StopSignal() {
  // A wake-up that came after the last Wait would end the process once
  // unblocked.
  sigset_t pending;
  int ignored = 0;
  sigset_t wake;
  sigemptyset(&wake);
  sigaddset(&wake, SIGUSR1);
  if (sigpending(&pending) == 0 && sigismember(&pending, SIGUSR1) == 1) sigwait(&wake, &ignored);
  pthread_sigmask(SIG_SETMASK, &state_->previous, nullptr);
}

bool StopSignal::Wait() {
  int received = 0;
  while (sigwait(&state_->signals, &received) != 0) {
  }
  return received != SIGUSR1;
}

void StopSignal::Wake() { pthread_kill(state_->waiter, SIGUSR1); }

}  // namespace quorvan::cli
