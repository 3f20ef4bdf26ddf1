#include "service/command_dispatch.h"

#include <string_view>

#include "common/no_destructor.h"
#include "common/text.h"

namespace trelvis {

std::timed_mutex& DispatchLock() {
  static NoDestructor<std::timed_mutex> lock;
  return *lock;
}

namespace {

// How often a connection waiting for its turn looks whether the stop has come.
constexpr std::chrono::milliseconds kStopPollInterval{50};

std::atomic<bool>& ActionsEnded() {
  static std::atomic<bool> ended{false};
  return ended;
}

}  // namespace

std::unique_lock<std::timed_mutex> LockForAction() {
  std::unique_lock lock(DispatchLock(), std::defer_lock);
  while (!ActionsEnded()) {
    if (!lock.try_lock_for(kStopPollInterval)) continue;
    // The stop may have come while this one got the lock before it.
    if (!ActionsEnded()) return lock;
    lock.unlock();
  }
  return lock;
}

bool FinishRunningAction(std::chrono::milliseconds bound) {
  ActionsEnded() = true;
  // Never released: the process is ending.
  return DispatchLock().try_lock_for(bound);
}

namespace {

bool IsConfigured(const RoutingState& state) { return !FieldText(state.proxyAddress).empty(); }

bool SameConfiguration(const RoutingState& a, const RoutingState& b) {
  return FieldText(a.tapName) == FieldText(b.tapName) &&
         FieldText(a.tapGateway) == FieldText(b.tapGateway) && a.tapIfIndex == b.tapIfIndex &&
         FieldText(a.proxyAddress) == FieldText(b.proxyAddress) &&
         FieldText(a.previousGateway) == FieldText(b.previousGateway) &&
         a.previousIfIndex == b.previousIfIndex;
}

std::int32_t Configure(CommandChannel& channel, const CommandRequest& request,
                       ConnectionId connection) {
  const RoutingState before = channel.state;
  const std::int32_t result = channel.routing.ConfigureRouting(
      channel.state, request.proxyIp, request.tapDeviceName, request.tapDeviceGatewayIp);
  // A request refused before it changed anything leaves the standing
  // configuration with the connection that made it.
  if (result == 0 || !SameConfiguration(before, channel.state)) channel.routingOwner = connection;
  // The network is watched for as long as a configuration stands, across
  // the requests that follow.
  if (IsConfigured(channel.state)) channel.routing.StartAddressMonitor(channel.state);
  return result;
}

std::int32_t RunAction(CommandChannel& channel, const CommandRequest& request,
                       ConnectionId connection) {
  const std::string_view action = RequestText(request.action);
  if (action == "configureRouting") return Configure(channel, request, connection);
  // From any connection, so that a client that restarted can clean up.
  if (action == "resetRouting") {
    // Before the record, which references it, is cleared.
    channel.routing.StopAddressMonitor(channel.state);
    return channel.routing.ResetRouting(channel.state);
  }
  return -1;
}

}  // namespace

std::int32_t DispatchCommand(CommandChannel& channel, const CommandRequest& request,
                             ConnectionId connection) {
  const std::int32_t result = RunAction(channel, request, connection);
  if (!IsConfigured(channel.state)) channel.routingOwner = kNoConnection;
  return result;
}

bool RoutingBelongsToAnother(const CommandChannel& channel, ConnectionId connection) {
  return IsConfigured(channel.state) && channel.routingOwner != connection;
}

}  // namespace trelvis
