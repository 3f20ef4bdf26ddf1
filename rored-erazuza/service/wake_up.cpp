#include "service/wake_up.h"

#include <algorithm>
#include <array>
#include <string>

#include "service/guid_text.h"
#include "service/pipe_client.h"

namespace trelvis {

void SendWakeUpMessage(std::string_view pipeName) {
  std::array<char, kWakeUpMessageSize> message{};
  const std::string guid = NewGuidText();
  std::copy_n(guid.begin(), std::min(guid.size(), message.size()), message.begin());
  const PipeOpenResult open = ConnectToPipe(pipeName, kWaitForever, ExpectedServer::kThisProcess);
  if (open.connection) open.connection->WriteMessage({message.data(), message.size()});
}

}  // namespace trelvis
