// Reads a JSON request text into a CommandRequest.
#pragma once

#include <string_view>

#include "service/command_request.h"

namespace trelvis {

struct ParsedRequest {
  CommandRequest request{};
  // A text member did not fit its field or held a NUL. The request is refused
  // rather than run with a cut value; the other fields are still filled for
  // the reply, the unusable one left empty.
  bool refused = false;
};

// Text that is not JSON, a top level that is not an object and members of
// another type than expected all leave the fields empty.
ParsedRequest ParseCommandRequest(std::string_view text);

}  // namespace trelvis
