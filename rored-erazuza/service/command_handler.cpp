#include "service/command_handler.h"

#include <algorithm>
#include <cstring>
#include <span>
#include <string_view>

#include "common/debug_output.h"
#include "service/command_dispatch.h"
#include "service/command_parser.h"
#include "service/reply_format.h"

namespace trelvis {
namespace {

void ResetAtDisconnect(CommandChannel& channel, ConnectionId connection) {
  CommandRequest reset{};
  constexpr std::string_view kReset = "resetRouting";
  std::copy(kReset.begin(), kReset.end(), reset.action);
  const auto lock = LockForAction();
  if (!lock) return;
  if (RoutingBelongsToAnother(channel, connection)) {
    WriteDebugLine("routing left in place: another connection configured it\n");
    return;
  }
  DispatchCommand(channel, reset, connection);
  channel.state.closeConnection = 0;
}

}  // namespace

std::int32_t HandleRequest(const char* request, std::uint32_t length, char* reply,
                           std::uint64_t* replyLength, void* context, ConnectionId connection) {
  auto& channel = *static_cast<CommandChannel*>(context);
  if (request == nullptr) {
    ResetAtDisconnect(channel, connection);
    return 1;
  }

  const ParsedRequest parsed = ParseCommandRequest({request, strnlen(request, length)});
  std::int32_t result = 0;
  bool closeConnection = false;
  {
    const auto lock = LockForAction();
    if (!lock) return 0;  // the service is stopping: no reply
    // A refused request runs no action.
    result =
        DispatchCommand(channel, parsed.refused ? CommandRequest{} : parsed.request, connection);
    closeConnection = channel.state.closeConnection != 0;
    channel.state.closeConnection = 0;
  }

  *replyLength =
      FormatReply(RequestText(parsed.request.action), result, std::span(reply, *replyLength));
  return closeConnection ? 0 : 1;
}

bool ConnectionOwnsRouting(void* context, ConnectionId connection) {
  return static_cast<const CommandChannel*>(context)->routingOwner == connection;
}

}  // namespace trelvis
