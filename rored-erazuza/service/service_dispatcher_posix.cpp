#include <pthread.h>
#include <signal.h>
#include <sys/resource.h>

#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <exception>
#include <mutex>
#include <string>
#include <thread>

#include "common/debug_output.h"
#include "common/system_error_text.h"
#include "service/pipe_client.h"
#include "service/service_dispatcher.h"
#include "service/service_main.h"

namespace trelvis {
namespace {

// The foreground stand-in of the service manager: there is nobody to report
// a status to, and the one message a loop waits for is the quit.
class ForegroundServiceController final : public ServiceController {
 public:
  void BindServiceThread() override {}

  bool RegisterControlHandler(const char* /*serviceName*/, ControlHandler handler,
                              void* context) override {
    handler_ = handler;
    context_ = context;
    return true;
  }

  void ReportStatus(const ServiceStatus& /*status*/) override {}

  void RunMessageLoop() override {
    std::unique_lock lock(mutex_);
    quitPosted_.wait(lock, [this] { return quit_; });
  }

  void PostQuit() override {
    const std::lock_guard lock(mutex_);
    quit_ = true;
    quitPosted_.notify_all();
  }

  void DeliverControl(std::uint32_t control) {
    if (handler_ != nullptr) handler_(control, context_);
  }

 private:
  ControlHandler handler_ = nullptr;
  void* context_ = nullptr;
  std::mutex mutex_;
  std::condition_variable quitPosted_;
  bool quit_ = false;
};

// SIGUSR1 only tells the dispatcher that ServiceMain has returned.
sigset_t DispatcherSignals() {
  sigset_t signals;
  sigemptyset(&signals);
  sigaddset(&signals, SIGTERM);
  sigaddset(&signals, SIGINT);
  sigaddset(&signals, SIGUSR1);
  return signals;
}

// Every connection holds a descriptor: with the usual soft limit of 1024, a
// thousand idle connections would leave a client nothing to connect with.
void RaiseDescriptorLimit() {
  rlimit limit{};
  if (::getrlimit(RLIMIT_NOFILE, &limit) != 0) {
    WriteDebugLine("cannot read the descriptor limit: " + SystemErrorTextUtf8(errno));
    return;
  }
  if (limit.rlim_cur == limit.rlim_max) return;
  limit.rlim_cur = limit.rlim_max;
  if (::setrlimit(RLIMIT_NOFILE, &limit) != 0) {
    WriteDebugLine("cannot raise the descriptor limit to " + std::to_string(limit.rlim_max) + ": " +
                   SystemErrorTextUtf8(errno));
  }
}

}  // namespace

int RunServiceDispatcher(RequestHandler handler, IdleConnectionCheck mayStayIdle, void* context,
                         RunningActionWait finishRunningAction, StartUpStep beforeServing) {
  // Blocked before any thread starts, so that every thread inherits the mask
  // and the signals reach only the sigwait below.
  const sigset_t signals = DispatcherSignals();
  pthread_sigmask(SIG_BLOCK, &signals, nullptr);
  RaiseDescriptorLimit();

  // ServiceMain is joined before these go; the client threads never use them.
  ForegroundServiceController controller;
  ServiceHost host(controller, std::string(kServicePipeName), handler, context);
  host.finishRunningAction = finishRunningAction;
  host.pipeServer.mayStayIdle = mayStayIdle;
  host.beforeServing = beforeServing;
  std::atomic<bool> serviceEnded{false};
  const pthread_t dispatcherThread = pthread_self();
  std::thread serviceThread([&] {
    try {
      ServiceMain(host);
    } catch (const std::exception& error) {
      WriteDebugLine(std::string("ServiceMain failed: ") + error.what());
    }
    serviceEnded = true;
    pthread_kill(dispatcherThread, SIGUSR1);
  });

  while (!serviceEnded) {
    int received = 0;
    if (sigwait(&signals, &received) == 0 && received != SIGUSR1) {
      controller.DeliverControl(kControlStop);
    }
  }
  serviceThread.join();
  const std::lock_guard lock(host.statusLock);
  return host.status.win32ExitCode == 0 ? 0 : 1;
}

}  // namespace trelvis
