#include "routing/journaled_routing_platform.h"

namespace trelvis {

std::int32_t JournaledRoutingPlatform::RunCommand(std::u16string_view program,
                                                  std::u16string_view arguments) {
  if (!journal_.BeforeCommand(program, arguments)) return -1;
  const std::int32_t result = inner_.RunCommand(program, arguments);
  journal_.AfterCommand(program, arguments, result);
  return result;
}

}  // namespace trelvis
