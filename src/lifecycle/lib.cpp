#include "lifecycle/lib.h"

#include <memory>
#include <utility>

namespace quorvan {

boost::asio::awaitable<boost::system::error_code> MainEntry(Config config, QuitReceiver quit,
                                                            ListenAnnouncement announce, ConnectionPool& connections) {
  const bool http = IsHttp(config.source_type);
  FrontContext context{std::make_shared<const Config>(std::move(config)), quit, std::move(announce), connections};
  if (http) co_return co_await RunHttpFront(std::move(context));
  co_return co_await RunSocksFront(std::move(context));
}

}  // namespace quorvan
