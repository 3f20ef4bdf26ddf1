#include "lifecycle/api.h"

#include <exception>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include <boost/asio/bind_executor.hpp>
#include <boost/asio/co_spawn.hpp>

#include "base/error_text.h"
#include "base/log.h"
#include "lifecycle/lib.h"

namespace quorvan::api {
namespace {

namespace asio = boost::asio;

constexpr std::string_view kUnexpectedException = "unexpected exception";

template <typename Runtime>
std::unique_ptr<Runtime> CreateRuntime(const std::function<std::unique_ptr<Runtime>()>& factory) {
  try {
    return factory();
  } catch (const std::exception& error) {
    QUORVAN_LOG(Error, log::kApiTarget, "failed to create the async runtime with error: {}", error.what());
  } catch (...) {
    QUORVAN_LOG(Error, log::kApiTarget, "failed to create the async runtime with error: {}", kUnexpectedException);
  }
  return nullptr;
}

// Frees the claim of a run that ends before it registered its sender.
class ClaimRelease {
 public:
  ClaimRelease(RunningSlot& slot, const bool& registered) : slot_(slot), registered_(registered) {}
  ClaimRelease(const ClaimRelease&) = delete;
  ClaimRelease& operator=(const ClaimRelease&) = delete;
  ~ClaimRelease() {
    if (!registered_) slot_.Unclaim();
  }

 private:
  RunningSlot& slot_;
  const bool& registered_;
};

// Completions of the channel's waiters that name no executor of their own run
// on `home`, so it must be a context that is being run.
std::shared_ptr<QuitChannel> MakeQuitChannel(std::shared_ptr<asio::io_context> home) {
  struct ChannelAtHome {
    explicit ChannelAtHome(std::shared_ptr<asio::io_context> context) : home(std::move(context)), channel(*home, 1) {}
    std::shared_ptr<asio::io_context> home;
    QuitChannel channel;
  };
  auto holder = std::make_shared<ChannelAtHome>(std::move(home));
  return {holder, &holder->channel};
}

// Dropping the pool's pending handlers destroys the connection tasks, which
// closes their sockets.
void ShutDown(std::unique_ptr<RunRuntime> runtime) {
  runtime->connections.Shutdown();
  runtime.reset();
}

}  // namespace

RunRuntime::RunRuntime() : main(std::make_shared<asio::io_context>(1)), connections(DefaultWorkerCount()) {}

RuntimeFactories DefaultRuntimeFactories() {
  return {[] { return std::make_unique<RunRuntime>(); }, [] { return std::make_unique<asio::io_context>(1); }};
}

bool RunningSlot::TryClaim() {
  std::lock_guard lock(mutex_);
  if (sender_ || claimed_) return false;
  claimed_ = true;
  return true;
}

void RunningSlot::Register(QuitSender sender) {
  std::lock_guard lock(mutex_);
  sender_ = std::move(sender);
  claimed_ = false;
}

void RunningSlot::Unclaim() {
  std::lock_guard lock(mutex_);
  claimed_ = false;
}

QuitSender RunningSlot::Take() {
  std::lock_guard lock(mutex_);
  return std::exchange(sender_, nullptr);
}

Hub::Hub(RuntimeFactories factories) : factories_(std::move(factories)) {}

std::int32_t Hub::Run(Config config, ListenAnnouncement announce) {
  if (!slot_.TryClaim()) {
    QUORVAN_LOG(Error, log::kApiTarget, "quorvan already started");
    return QUORVAN_RUN_ALREADY_STARTED;
  }
  bool registered = false;
  const ClaimRelease release{slot_, registered};

  auto runtime = CreateRuntime(factories_.run);
  if (!runtime) return QUORVAN_RUN_ALREADY_STARTED;
  // From here on the statistics are this run's.
  traffic_.store(runtime->connections.Traffic());

  std::optional<std::string> failure;
  try {
    // The main entry's exception leaves run() and is caught below.
    asio::co_spawn(*runtime->main, RunSteps(std::move(config), std::move(announce), *runtime, registered),
                   [&failure](const std::exception_ptr& exception, boost::system::error_code error) {
                     if (exception) std::rethrow_exception(exception);
                     if (error) failure = ErrorText(error);
                   });
    runtime->main->run();
  } catch (const std::exception& thrown) {
    failure = thrown.what();
  } catch (...) {
    failure = kUnexpectedException;
  }

  if (failure) QUORVAN_LOG(Error, log::kApiTarget, "failed to run quorvan with error: {}", *failure);
  ShutDown(std::move(runtime));
  return failure ? QUORVAN_RUN_FAILED : QUORVAN_RUN_STOPPED;
}

asio::awaitable<boost::system::error_code> Hub::RunSteps(Config config, ListenAnnouncement announce,
                                                         RunRuntime& runtime, bool& registered) {
  QUORVAN_LOG(Info, log::kApiTarget, "config: {}", ToJson(config));
  auto channel = MakeQuitChannel(runtime.main);
  QuitReceiver receiver{channel};
  slot_.Register(std::make_shared<QuitEnd>(std::move(channel)));
  registered = true;
  co_return co_await MainEntry(std::move(config), std::move(receiver), std::move(announce), runtime.connections);
}

std::int32_t Hub::Stop() {
  QuitSender sender = slot_.Take();
  if (!sender) {
    QUORVAN_LOG(Error, log::kApiTarget, "quorvan not started");
    return QUORVAN_STOP_NOT_STARTED;
  }
  // Without a runtime the sender is released here; when it was the last one
  // the channel closes, and the front ends as on a quit message.
  auto runtime = CreateRuntime(factories_.stop);
  if (!runtime) return QUORVAN_STOP_NO_RUNTIME;

  boost::system::error_code send_error;
  // Waits while the channel is full; fails once the receiving end is gone.
  sender->Channel().async_send(
      boost::system::error_code{},
      asio::bind_executor(*runtime, [&send_error](boost::system::error_code error) { send_error = error; }));
  runtime->run();
  if (send_error) {
    QUORVAN_LOG(Error, log::kApiTarget, "failed to stop quorvan with error: {}", send_error.message());
    return QUORVAN_STOP_ALREADY_ENDED;
  }
  return QUORVAN_STOP_REQUESTED;
}

TrafficTotals Hub::Traffic() const noexcept {
  const auto traffic = traffic_.load();
  return traffic ? traffic->Totals() : TrafficTotals{};
}

Hub& ProcessHub() {
  static Hub hub;
  return hub;
}

}  // namespace quorvan::api
