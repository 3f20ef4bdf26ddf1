#include "hub_run.h"

namespace quorvan::test {

HubRun::HubRun(const cli::QuorvanExports& quorvan, RunArguments arguments)
    : quorvan_(quorvan), arguments_(std::move(arguments)) {
  std::packaged_task<std::int32_t()> task([this] {
    {
      std::lock_guard lock(mutex_);
      run_thread_ = std::this_thread::get_id();
    }
    const ListenCallback on_listen = arguments_.with_listen_callback ? &HubRun::OnListen : nullptr;
    if (arguments_.config_json) return quorvan_.run_config(arguments_.config_json->c_str(), on_listen, this);
    return quorvan_.run(arguments_.source_type, arguments_.listen.c_str(), arguments_.server.c_str(),
                        arguments_.verbosity, on_listen, this);
  });
  result_ = task.get_future();
  thread_ = std::thread(std::move(task));
}

HubRun::~HubRun() {
  if (result_.valid() && result_.wait_for(std::chrono::seconds(5)) != std::future_status::ready) quorvan_.stop();
  if (thread_.joinable()) thread_.join();
}

void HubRun::OnListen(std::uint16_t port, void* context) {
  auto& self = *static_cast<HubRun*>(context);
  std::lock_guard lock(self.mutex_);
  if (std::this_thread::get_id() != self.run_thread_) self.listen_on_run_thread_ = false;
  if (self.listen_calls_++ == 0) self.port_.set_value(port);
}

std::optional<std::uint16_t> HubRun::WaitForPort(std::chrono::milliseconds timeout) {
  if (port_future_.wait_for(timeout) != std::future_status::ready) return std::nullopt;
  return port_future_.get();
}

std::optional<std::int32_t> HubRun::WaitForResult(std::chrono::milliseconds timeout) {
  if (!result_.valid() || result_.wait_for(timeout) != std::future_status::ready) return std::nullopt;
  thread_.join();
  return result_.get();
}

int HubRun::ListenCalls() const {
  std::lock_guard lock(mutex_);
  return listen_calls_;
}

bool HubRun::ListenCalledOnRunThread() const {
  std::lock_guard lock(mutex_);
  return listen_on_run_thread_;
}

}  // namespace quorvan::test
