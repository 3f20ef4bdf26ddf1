// The request handler of the HTTP front: the credential check, then a CONNECT
// tunnel or a forwarded plain request.
#pragma once

#include <memory>
#include <variant>

#include <boost/asio/awaitable.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/system/result.hpp>

#include "acl/rules.h"
#include "base/config.h"
#include "http2socks/http_authorization.h"
#include "http2socks/http_exchange.h"
#include "http2socks/http_forward.h"
#include "http2socks/http_local_response.h"
#include "upstream/upstream_server.h"

namespace quorvan {

// A CONNECT whose upstream connection is open: once its 200 is written, the
// client connection belongs to a ConnectTunnel. The 200 is made when it is
// written, so that the answer moves through the request's stages as the
// version alone.
struct TunnelResponse {
  unsigned version;
  UpstreamTunnel upstream;
};

using ProxyResponse = std::variant<LocalResponse, TunnelResponse, ForwardedExchange>;

// What every request of one HTTP front shares, made once per run.
struct HttpFrontSettings {
  std::shared_ptr<const Config> config;
  std::shared_ptr<const acl::Rules> access_rules;  // never null
  UpstreamServer upstream;
  ProxyAuthorization authorization;
};

// An error means the upstream connection to the request's destination failed;
// the caller answers it with a gateway error. A request that cannot be routed
// is answered 400 Bad Request, and a destination that the access rules deny
// 403 Forbidden, both without an upstream connection. Proxy-Authorization is
// removed from the request before it goes on; Authorization is the origin's
// and goes on untouched. A plain request goes on in origin form.
boost::asio::awaitable<boost::system::result<ProxyResponse>> ProxyRequest(ClientRequest& request,
                                                                          const HttpFrontSettings& settings);

}  // namespace quorvan
