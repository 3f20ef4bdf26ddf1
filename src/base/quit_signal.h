// The stop channel of one run. The running slot holds a QuitSender; the main
// entry owns the QuitReceiver. Releasing either end closes the channel, so a
// receiver sees "closed" once every sender is gone, and a sender's send fails
// once the receiver is gone.
#pragma once

#include <memory>

#include <boost/asio/awaitable.hpp>
#include <boost/asio/experimental/concurrent_channel.hpp>
#include <boost/system/error_code.hpp>

namespace quorvan {

using QuitChannel = boost::asio::experimental::concurrent_channel<void(boost::system::error_code)>;

class QuitEnd {
 public:
  explicit QuitEnd(std::shared_ptr<QuitChannel> channel) : channel_(std::move(channel)) {}
  QuitEnd(QuitEnd&&) = default;
  QuitEnd& operator=(QuitEnd&&) = default;
  ~QuitEnd() {
    if (channel_) channel_->close();
  }

  QuitChannel& Channel() const { return *channel_; }

 private:
  std::shared_ptr<QuitChannel> channel_;
};

// Shared, reference-counted handle to the sending end.
using QuitSender = std::shared_ptr<QuitEnd>;
// The receiving end, owned by the main entry.
using QuitReceiver = QuitEnd;

}  // namespace quorvan
