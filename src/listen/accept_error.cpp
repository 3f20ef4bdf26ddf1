#include "listen/accept_error.h"

#include "base/error_text.h"
#include "base/log.h"
#include "base/wait_bounds.h"

namespace quorvan {

boost::asio::awaitable<bool> AcceptErrorPause::After(const boost::system::error_code& error) {
  const auto now = std::chrono::steady_clock::now();
  if (!recorded_ || now - last_record_ >= kAcceptRecordInterval) {
    recorded_ = true;
    last_record_ = now;
    QUORVAN_LOG(Error, log_target_, "accept failed, retrying: {}", ErrorText(error));
  }
  co_return co_await SleepFor(kAcceptRetryPause);
}

}  // namespace quorvan
