/*
 * Hands back answers the test set beforehand and notes the commands and hosts asked for, so both
 * can be checked afterwards.
 */
#include "fake_routing_platform.h"

#include "common/text.h"

namespace trelvis::testing {

std::int32_t FakeRoutingPlatform::RunCommand(std::u16string_view program,
                                             std::u16string_view arguments) {
  const std::string command = Utf16ToUtf8(program) + " " + Utf16ToUtf8(arguments);
  commands.push_back(command);
  // Only an exact match counts: empty arguments still leave the joining space, as in "netsh ".
  const auto result = commandResults.find(command);
  return result != commandResults.end() ? result->second : 0;
}

std::uint32_t FakeRoutingPlatform::ReadForwardTable(std::vector<ForwardRow>& rows) {
  // The table is filled in even when an error goes with it.
  rows = forwardTable;
  return forwardTableError;
}

Resolution FakeRoutingPlatform::Resolve(const std::string& host) {
  resolvedHosts.push_back(host);
  return resolution;
}

}  // namespace trelvis::testing
