// Runs one request's action against the process's routing state.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <mutex>

#include "routing/routing_state.h"
#include "service/command_request.h"
#include "service/request_handler.h"
#include "service/routing_port.h"

namespace trelvis {

// What HandleRequest is given as its context: the one RoutingState of the
// process and the routing functions that act on it.
struct CommandChannel {
  CommandChannel(RoutingState& routingState, RoutingPort& routingPort)
      : state(routingState), routing(routingPort) {}

  RoutingState& state;
  RoutingPort& routing;
  // The connection whose configureRouting made the configuration that stands;
  // only its end resets routing. Changed under DispatchLock(); read without
  // it by the idle check, which must not wait behind a running action.
  std::atomic<ConnectionId> routingOwner{kNoConnection};
};

// Serialises the actions of all connections, so that the route commands of
// one never interleave with those of another.
std::timed_mutex& DispatchLock();

// Takes DispatchLock() for one action. Empty once the stop has ended actions
// for good, so that a connection waiting for its turn gives up then.
std::unique_lock<std::timed_mutex> LockForAction();

// For the stop: waits up to bound for a running action to finish, so that a
// stop never leaves half a configuration, and once it has, keeps any later
// action from starting. Returns false when the action ran on past it.
bool FinishRunningAction(std::chrono::milliseconds bound);

// Caller holds DispatchLock(). An action it does not know gives -1. A
// configureRouting that makes the configuration gives its connection the
// ownership of it; the address monitor runs from the first configuration
// until the reset.
std::int32_t DispatchCommand(CommandChannel& channel, const CommandRequest& request,
                             ConnectionId connection);

// Caller holds DispatchLock(). Whether the end of the connection leaves
// routing alone: a configuration stands that another connection made.
bool RoutingBelongsToAnother(const CommandChannel& channel, ConnectionId connection);

}  // namespace trelvis
