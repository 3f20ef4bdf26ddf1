// The mixed front: one listener for HTTP and SOCKS5 clients. Each connection
// is handed, with the bytes read to tell the two apart, to the per-connection
// task of the front that serves it.
#pragma once

#include <memory>

#include <boost/asio/awaitable.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/system/error_code.hpp>

#include "http2socks/http_proxy_request.h"
#include "listen/connection_pool.h"
#include "listen/front_context.h"
#include "socks2socks/socks2socks.h"

namespace quorvan {

// Both fronts' settings, made from one configuration: the same credentials
// and access rules whichever protocol a client speaks.
struct MixedFrontSettings {
  std::shared_ptr<const HttpFrontSettings> http;
  std::shared_ptr<const SocksFrontSettings> socks;
};

// Serves HTTP and SOCKS5 clients on one port until the quit signal (success)
// or the listener's first error.
boost::asio::awaitable<boost::system::error_code> RunMixedFront(FrontContext context);

// Reads what the client sends first, within the shorter of the two fronts'
// first deadlines. A first byte X'05' (or X'04', which the SOCKS5 front
// refuses as a wrong version) goes to SocksClientTask, any other byte to
// HttpConnectionTask, with every byte read. A client that closes before
// sending is let go without a record; a silent one, or a failed read, gets
// the Error record "mixed service on incoming {peer} error: {text}". Never
// throws; the executor must be single-threaded, as the fronts' tasks need.
boost::asio::awaitable<void> MixedClientTask(boost::asio::ip::tcp::socket client, boost::asio::ip::tcp::endpoint peer,
                                             MixedFrontSettings settings, ConnectionPool::Placement placement);

}  // namespace quorvan
