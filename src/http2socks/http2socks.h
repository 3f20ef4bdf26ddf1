// The HTTP front: one detached HttpConnectionTask per accepted client.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include <boost/asio/awaitable.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/system/error_code.hpp>

#include "http2socks/http_proxy_request.h"
#include "listen/connection_pool.h"
#include "listen/front_context.h"

namespace quorvan {

// Serves HTTP clients until the quit signal (success) or the listener's first
// error.
boost::asio::awaitable<boost::system::error_code> RunHttpFront(FrontContext context);

// What every connection of an HTTP front shares, made once per front.
std::shared_ptr<const HttpFrontSettings> HttpFrontSettingsOf(const FrontContext& context);

// Serves one keep-alive HTTP/1 client connection, one request after another,
// until the client closes, an error ends it (one Error record "http service on
// incoming {peer} error: {text}"), one of the configuration's HTTP deadlines
// passes, or a CONNECT tunnel takes it over, together with `placement`. A
// request the access rules deny is answered 403. Never throws. A tunnel drives
// both directions side by side, so the executor must be single-threaded, as
// every context of the ConnectionPool is. `already_read` holds what was read
// from the client before: the start of its first request.
boost::asio::awaitable<void> HttpConnectionTask(boost::asio::ip::tcp::socket client,
                                                boost::asio::ip::tcp::endpoint peer,
                                                std::shared_ptr<const HttpFrontSettings> settings,
                                                ConnectionPool::Placement placement,
                                                std::vector<std::uint8_t> already_read = {});

}  // namespace quorvan
