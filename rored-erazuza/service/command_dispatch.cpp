#include "service/command_dispatch.h"

#include <string_view>

#include "common/no_destructor.h"

namespace trelvis {

std::timed_mutex& DispatchLock() {
  static NoDestructor<std::timed_mutex> lock;
  return *lock;
}

bool FinishRunningAction(std::chrono::milliseconds bound) {
  // Never released: the process is ending.
  return DispatchLock().try_lock_for(bound);
}

std::int32_t DispatchCommand(CommandChannel& channel, const CommandRequest& request) {
  channel.routing.StopAddressMonitor(channel.state);
  const std::string_view action = RequestText(request.action);
  if (action == "configureRouting") {
    const std::int32_t result = channel.routing.ConfigureRouting(
        channel.state, request.proxyIp, request.tapDeviceName, request.tapDeviceGatewayIp);
    channel.routing.StartAddressMonitor(channel.state);
    return result;
  }
  if (action == "resetRouting") return channel.routing.ResetRouting(channel.state);
  return -1;
}

}  // namespace trelvis
