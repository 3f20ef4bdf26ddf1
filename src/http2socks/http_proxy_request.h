// The request handler of the HTTP front: the credential check, then a CONNECT
// tunnel or a forwarded plain request.
#pragma once

#include <memory>
#include <variant>

#include <boost/asio/awaitable.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/system/result.hpp>

#include "base/config.h"
#include "base/target_address.h"
#include "http2socks/http_exchange.h"
#include "http2socks/http_forward.h"
#include "http2socks/http_local_response.h"

namespace quorvan {

// The 200 to a CONNECT; once it is written, the client connection belongs to
// a ConnectTunnel to `destination` through `server`.
struct TunnelResponse {
  LocalResponse accepted;
  TargetAddress destination;
  boost::asio::ip::tcp::endpoint server;
};

using ProxyResponse = std::variant<LocalResponse, TunnelResponse, ForwardedExchange>;

// An error (the upstream connection failed) means the client gets no response
// and the connection ends. The examined credential header is removed from the
// request before it goes on.
boost::asio::awaitable<boost::system::result<ProxyResponse>> ProxyRequest(ClientRequest& request,
                                                                          std::shared_ptr<const Config> config);

}  // namespace quorvan
