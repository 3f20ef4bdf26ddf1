// What bounds a wait on somebody else: a deadline, or the peer going away.
// Each is a stopper for ResultWithinBound: true once its bound is reached,
// false when it is cancelled first. A cancelled stopper throws nothing, since
// every request that ends in time cancels several of them.
#pragma once

#include <chrono>

#include <boost/asio/awaitable.hpp>
#include <boost/asio/ip/tcp.hpp>

#include "base/side_by_side.h"

namespace quorvan {

// True after `duration`.
boost::asio::awaitable<bool> SleepFor(std::chrono::steady_clock::duration duration);

// True once `peer` has closed its sending side or failed. Bytes the peer sent
// are left unread for the caller; while some wait, a close cannot be seen
// without reading them, so from then on this only ends when cancelled.
boost::asio::awaitable<bool> WaitForPeerClose(boost::asio::ip::tcp::socket& peer);

}  // namespace quorvan
