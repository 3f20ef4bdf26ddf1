#include "routing/journal_recovery.h"
#include "routing/routing_state.h"
#include "service/command_dispatch.h"
#include "service/command_handler.h"
#include "service/routing_port.h"
#include "service/service_dispatcher.h"

int main() {
  static trelvis::RoutingState state{};
  static trelvis::CommandChannel channel{state, trelvis::SystemRoutingPort()};
  return trelvis::RunServiceDispatcher(&trelvis::HandleRequest, &trelvis::ConnectionOwnsRouting,
                                       &channel, &trelvis::FinishRunningAction,
                                       &trelvis::UndoSystemJournalLeftBehind);
}
