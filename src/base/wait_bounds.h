// What bounds a wait on somebody else: a deadline, or the peer going away.
// Each is a stopper for ResultWithinBound: true once its bound is reached,
// false when it is cancelled first. A cancelled stopper throws nothing, since
// every request that ends in time cancels several of them.
#pragma once

#include <chrono>
#include <memory>

#include <boost/asio/async_result.hpp>
#include <boost/asio/awaitable.hpp>
#include <boost/asio/compose.hpp>
#include <boost/asio/deferred.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/system/error_code.hpp>

namespace quorvan {

// True after `duration`.
boost::asio::awaitable<bool> SleepFor(std::chrono::steady_clock::duration duration);

namespace wait_bounds_detail {

// The steps of a wait for the peer's close, as a composed operation: a
// stopper that every forwarded request starts and cancels costs no coroutine.
class PeerCloseWait {
 public:
  explicit PeerCloseWait(boost::asio::ip::tcp::socket& peer) : peer_(peer) {}

  template <typename Self>
  void operator()(Self& self) {
    peer_.async_wait(boost::asio::ip::tcp::socket::wait_read, std::move(self));
  }

  template <typename Self>
  void operator()(Self& self, const boost::system::error_code& error) {
    switch (Next(error)) {
      case Step::WaitAgain: peer_.async_wait(boost::asio::ip::tcp::socket::wait_read, std::move(self)); return;
      case Step::Park:
        // The heap keeps the timer in place while the operation moves.
        parked_ = std::make_unique<boost::asio::steady_timer>(peer_.get_executor(),
                                                              std::chrono::steady_clock::time_point::max());
        parked_->async_wait(std::move(self));
        return;
      case Step::Closed: self.complete(true); return;
      case Step::Cancelled: self.complete(false); return;
    }
  }

 private:
  enum class Step { WaitAgain, Park, Closed, Cancelled };

  // What a completed wait means: a readiness wait has the socket looked at.
  Step Next(const boost::system::error_code& error);

  boost::asio::ip::tcp::socket& peer_;
  // Set once the peer's bytes wait: a close cannot be seen without reading
  // them, so only a cancel ends the wait.
  std::unique_ptr<boost::asio::steady_timer> parked_;
};

}  // namespace wait_bounds_detail

// Completes with true once `peer` has closed its sending side or failed, and
// with false when cancelled. Bytes the peer sent are left unread for the
// caller; while some wait, a close cannot be seen without reading them, so
// from then on this only ends when cancelled.
template <typename Token = boost::asio::deferred_t>
auto WaitForPeerClose(boost::asio::ip::tcp::socket& peer, Token&& token = {}) {
  return boost::asio::async_compose<Token, void(bool)>(wait_bounds_detail::PeerCloseWait(peer), token, peer);
}

}  // namespace quorvan
